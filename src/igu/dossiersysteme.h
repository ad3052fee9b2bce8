// The system's own folder browser, modal to parent: one implementation per
// system (dossiersysteme_qt.cpp, dossiersysteme_windows.cpp).
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

// Starts in Depart; when Depart is empty, Selection, a folder as typed, is
// selected instead. The folder chosen in native form, or nothing when the
// user cancels.
std::optional<QString> ChoisisDossierSysteme(QWidget* parent, const QString& Depart, const QString& Selection);

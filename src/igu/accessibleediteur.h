// The accessible interface of the editor, in place of the one that comes
// with the editor component (see accessibleediteur.cpp).
#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// For QAccessible::installFactory: the interface of an EditeurTexte, none
// for anything else.
QAccessibleInterface* FabriqueAccessible(const QString& classe, QObject* objet);

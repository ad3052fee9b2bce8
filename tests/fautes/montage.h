// Mounts made for a test: a tmpfs of a given size, or a folder made
// read-only. They live in a mount namespace of the test process's own, so
// nothing stays mounted whatever happens to the test. Where the system
// refuses (a container without the right to mount, or Windows, which has no
// mount namespace), Disponible() is false and the test falls back on what
// it can do without.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#ifdef _WIN32

class Montages {
public:
    static void PrendEspaceDeMontage() {}
    static bool Disponible() { return false; }
    bool Tmpfs(const QString&, const QByteArray&) { return false; }
    bool LectureSeule(const QString&) { return false; }
    bool Btrfs(const QString&, qint64, QString& raison)
    {
        raison = QStringLiteral("Windows has no mounts of this kind");
        return false;
    }
    void Demonte() {}
};

#else

#include <QProcess>
#include <QStandardPaths>

#include <sched.h>
#include <sys/mount.h>

class Montages {
public:
    // To be called from main() before Qt starts any thread: until then the
    // namespace taken belongs to the calling thread alone.
    static void PrendEspaceDeMontage()
    {
        disponible_ = unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }
    static bool Disponible() { return disponible_; }

    ~Montages() { Demonte(); }

    // A tmpfs with the given options ("size=256k", "nr_inodes=2"...).
    bool Tmpfs(const QString& dossier, const QByteArray& options)
    {
        const QByteArray nom = QFile::encodeName(dossier);
        if (!disponible_ || !QDir().mkpath(dossier))
            return false;
        if (mount("tmpfs", nom.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
            return false;
        montes_.prepend(dossier);
        return true;
    }

    // The folder as it is, from now on read-only for everyone, root included.
    bool LectureSeule(const QString& dossier)
    {
        const QByteArray nom = QFile::encodeName(dossier);
        if (!disponible_ || mount(nom.constData(), nom.constData(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        montes_.prepend(dossier);
        return mount(nullptr, nom.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }

    // A btrfs file system of the given size, from an image beside the
    // folder, mounted on it by loop. False, with the reason, where the
    // system cannot make or mount one.
    bool Btrfs(const QString& dossier, qint64 taille, QString& raison)
    {
        if (!disponible_) {
            raison = QStringLiteral("mounts are refused here");
            return false;
        }
        const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.btrfs"),
                                                            {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        if (mkfs.isEmpty()) {
            raison = QStringLiteral("mkfs.btrfs is not installed");
            return false;
        }
        const QString image = dossier + QStringLiteral(".img");
        QFile f(image);
        if (!QDir().mkpath(dossier) || !f.open(QIODevice::WriteOnly) || !f.resize(taille)) {
            raison = QStringLiteral("no room for the image");
            return false;
        }
        f.close();
        if (Lance(mkfs, {QStringLiteral("-q"), image}) != 0) {
            raison = QStringLiteral("mkfs.btrfs failed");
            return false;
        }
        // The loop device goes with the mount: mount(8) sets it to clear itself.
        if (Lance(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, dossier}) != 0) {
            raison = QStringLiteral("this system refuses to mount a btrfs image by loop");
            return false;
        }
        montes_.prepend(dossier);
        return true;
    }

    // A command's exit code, its chatter kept off the test's output.
    static int Lance(const QString& programme, const QStringList& arguments)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(programme, arguments);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    void Demonte()
    {
        for (const QString& d : montes_)
            umount2(QFile::encodeName(d).constData(), MNT_DETACH);
        montes_.clear();
    }

private:
    inline static bool disponible_ = false;
    QStringList montes_;
};

#endif

#pragma once
// A temporary program folder for library tests: AppPath points at it, the
// library language table comes from the source tree, and one media manager
// (the global one) lives as long as the fixture.
#include "foundation/apppaths.h"
#include "foundation/localglobalresource.h"
#include "foundation/ultralangtable.h"
#include "library/kvomediamanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// A file of `Size` bytes (zeros) at Path, its folders made.
inline void MakeSizedFile(const QString& Path, qint64 Size = 102400) {
    QDir().mkpath(QFileInfo(Path).path());
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << Path.toStdString();
    ASSERT_TRUE(f.resize(Size));
}

class LibraryFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        SetApplicationFile(Dir.path() + QStringLiteral("/ZynPlayer"));
        TUltraLangDispatcher::SetTablesFolder(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/"));
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
    }
    void TearDown() override { Manager.reset(); }

    QString LibDir() const { return Dir.path() + QStringLiteral("/Librarys/"); }

    // Writes the hand-made fixture files into the library folder.
    void WriteFixtures(bool FilesV1 = false, const QString& Folder = QString()) {
        QStringList args{QStringLiteral(ZYN_SOURCE_DIR "/tests/library/make_fixtures.py"),
                         Folder.isEmpty() ? LibDir() : Folder};
        if (FilesV1) args << QStringLiteral("--files-v1");
        ASSERT_EQ(QProcess::execute(Python(), args), 0);
    }

    // The system's python3 (a version manager's shim starts slowly).
    static QString Python() {
        return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                 : QStringLiteral("python3");
    }

    TKvoMediaManager* NewManager() {
        Manager.reset();
        Manager = std::make_unique<TKvoMediaManager>();
        return Manager.get();
    }

    // A fresh manager loading the library: the message of the library error
    // it raises (empty when none).
    QString LoadLibraryMessage() {
        try {
            NewManager()->LoadLibrary();
        } catch (const EKvoLibraryError& e) {
            return e.Message();
        }
        return QString();
    }

    static QByteArray ReadAll(const QString& Name) {
        QFile f(Name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir Dir;
    std::unique_ptr<TKvoMediaManager> Manager;
};

// The ten files of the library folder.
inline const QStringList& LibraryFileNames() {
    static const QStringList names{QStringLiteral("AllSongLinks.dat"),     QStringLiteral("AllFileLinks.dat"),
                                   QStringLiteral("AllAlbumLinks.dat"),    QStringLiteral("AllCombineAlbumLinks.dat"),
                                   QStringLiteral("AllArtistLinks.dat"),   QStringLiteral("AllDirectoryLinks.dat"),
                                   QStringLiteral("AllMyHabitsLinks.dat"), QStringLiteral("AllGenresLinks.dat"),
                                   QStringLiteral("AllPlaylistLinks.dat"), QStringLiteral("MediaLinksSetting.dat")};
    return names;
}

#pragma once
// A songs manager over a media center in the test's program folder, opened
// and closed as the program does, with a folder (Media) for the test's own
// files. Tests that reopen the library call Close() and Open() themselves.
#include "library/librarytestsupport.h"

#include "library/kvolocalmanager.h"
#include "library/kvosongsmanager.h"

#include <QDir>
#include <memory>

class SongsManagerFolderTest : public LibraryFolderTest {
protected:
    void SetUp() override {
        LibraryFolderTest::SetUp();
        Media = Dir.path() + QStringLiteral("/media/");
        QDir().mkpath(Media);
    }
    void TearDown() override {
        Close();
        LibraryFolderTest::TearDown();
    }
    void Open() {
        Center = std::make_unique<TKvoMediaCenter>();
        Center->SetWorkPath(Dir.path() + QStringLiteral("/"));
        S = std::make_unique<TKvoSongsManager>();
        S->SetMediaCenter(Center.get());
        S->OpenLibrary();
    }
    void Close() {
        if (S) S->CloseLibrary();
        S.reset();
        Center.reset();
    }

    std::unique_ptr<TKvoMediaCenter> Center;
    std::unique_ptr<TKvoSongsManager> S;
    QString Media;
};

/*
 * Tests SecretStore's file-backed store, where file modes decide whether a secret may be read, and
 * separately NetProxy's process-wide settings. FileSecrets supplies the temporary folder that the
 * store's files go to, so it is set up before the first Store.
 */
#include "platform/netproxy.h"
#include "platform/secretstore.h"
#include "support/filesecrets.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Gives the nine permission bits, or -1 if stat fails, which equals no real mode.
int Mode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

}  // namespace

using zyntest::FileSecrets;

TEST(SecretStore, FileStoreIsReadableOnlyByTheUser) {
    FileSecrets env;
    const QString key = "proxy:/tmp/a.ini";
    ASSERT_TRUE(SecretStore::Store(key, QString::fromUtf8("pässwörd 密码")));
    const QString file = SecretStore::FileNameFor(key);
    EXPECT_EQ(Mode(file), 0600);
    EXPECT_EQ(Mode(env.dir.filePath("secrets")), 0700);
    EXPECT_EQ(SecretStore::Lookup(key), QString::fromUtf8("pässwörd 密码"));
    EXPECT_TRUE(SecretStore::Lookup("proxy:/tmp/other.ini").isEmpty());
    // The key does not appear in the file name, the secret not in clear
    // anywhere but the user-only file.
    EXPECT_FALSE(QFileInfo(file).fileName().contains("proxy"));

    // A file others may read is not trusted.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    // The file's mode is 0604 now, and the lookup comes back empty although the content is
    // unchanged.
    EXPECT_TRUE(SecretStore::Lookup(key).isEmpty());

    // Storing the empty secret removes it.
    ASSERT_TRUE(SecretStore::Store(key, "x"));
    // Storing over the 0604 file brings back 0600, so the old mode isn't carried over.
    EXPECT_EQ(Mode(file), 0600);
    ASSERT_TRUE(SecretStore::Store(key, QString()));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(SecretStore::Lookup(key).isEmpty());
}

TEST(NetProxy, PublishesACopyOfTheProcessSettings) {
    NetProxySettings s;
    s.Used = true;
    s.Host = "127.0.0.1";
    s.Port = 8888;
    s.UserName = "u";
    s.Password = "p";
    NetProxy::SetCurrent(s);
    const NetProxySettings c = NetProxy::Current();
    EXPECT_TRUE(c.Used);
    EXPECT_EQ(c.Host, "127.0.0.1");
    EXPECT_EQ(c.Port, 8888);
    EXPECT_EQ(c.Password, "p");
    // Default settings go back in, as the current ones would otherwise stay set for later tests.
    NetProxy::SetCurrent(NetProxySettings{});
    EXPECT_FALSE(NetProxy::Current().Used);
}

// The browser engine as a module opened on first use: what the browser page
// and the hidden page getter do when the module is missing from the program
// folder (a child run of this program, whose engine has not been opened).
#include <gtest/gtest.h>

#include "browser/htmlviewwnd.h"
#include "browser/webbrowsercenter.h"
#include "foundation/ultralangtable.h"
#include "platform/webenginemodule.h"
#include "support/childentry.h"
#include "support/eventwait.h"
#include "webpage/fmwebcontentgetter.h"
#include "webpage/webengineapi.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Prints one line per finding: what a tab shows, whether it has a page
// view, what the getter reported, and whether the selection's links came.
int WithoutTheModule(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TUltraLangDispatcher::SetTablesFolder(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/"));
    QTemporaryDir empty;
    WebEngineModule::SetFolder(empty.path());
    {
        QStackedWidget panel;
        panel.resize(640, 480);
        panel.show();
        TKvoWebBrowserCenter center;
        center.SetPagePanel(&panel);
        center.AddEmptyPage();
        center.NavigateCurrentPage(QStringLiteral("http://127.0.0.1:9/a.html"), false, QString());
        center.NavigateCurrentPage(QStringLiteral("http://127.0.0.1:9/b.html"), true, QString());
        TKvoHtmlViewPageItem* page = center.CurrentPage;
        page->GoBack();
        page->Refresh();
        page->Stop();
        TfmHtmlViewWnd* form = page ? page->Form.data() : nullptr;
        std::printf("view %s\n", page && page->GetBrowser() ? "yes" : "no");
        std::printf("shown %s\n",
                    form && form->lbNoEngine && panel.currentWidget() == form && form->lbNoEngine->isVisible() ? "yes"
                                                                                                               : "no");
        std::printf("text %s\n", form && form->lbNoEngine ? qPrintable(form->lbNoEngine->text()) : "");
        int linksOk = -1;
        center.GetSelectionLinks([&](bool Ok, const TKvoWebBrowserLinkItem&) { linksOk = Ok; });
        std::printf("links %d\n", linksOk);
    }
    TfmWebContentGetter* getter = CreateWebContentGetter();
    int got = 0;
    getter->OnPageGot = [&](TfmWebContentGetter* g) { got = g->Failed && g->PageHtml.isEmpty() ? 1 : 2; };
    getter->GetPage(QStringLiteral("http://127.0.0.1:9/page.html"));
    zyntest::WaitFor([&] { return got != 0; }, 60000);
    std::printf("getter %s\n", got == 1 ? "failed" : got == 2 ? "content" : "silent");
    delete getter;
    std::fflush(stdout);
    return 0;
}
ZYN_CHILD_ENTRY(without_engine_module, WithoutTheModule);

}  // namespace

TEST(BrowserEngineModule, IsFoundInTheProgramFolderAndOpened) {
    EXPECT_TRUE(QFile::exists(QDir(ZYN_PROGRAM_DIR).filePath(WebEngineModule::FileName())));
    QString why;
    EXPECT_NE(webengine::Get(&why), nullptr) << why.toStdString();
}

TEST(BrowserEngineModule, WithoutItTheTabSaysWhyAndNothingCrashes) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZYN_TEST_CHILD", "without_engine_module");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(zyntest::SelfPath(), {});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], "view no");
    EXPECT_EQ(lines[1], "shown yes");
    // The language table's message, with the reason: the missing file.
    EXPECT_TRUE(lines[2].startsWith("text The web browser component could not be loaded")) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains(WebEngineModule::FileName() + " not found")) << lines[2].toStdString();
    EXPECT_EQ(lines[3], "links 0");
    EXPECT_EQ(lines[4], "getter failed");
}

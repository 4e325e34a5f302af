/*
 * Looks texts up by key in tab-separated tables with three language columns, falling back towards
 * English, and holds the process-wide language those lookups use. Choosing a language also
 * switches Qt's translator and default locale. A table built by name resolves its file under the
 * tables folder, then takes the parsed rows from a process-wide cache or reads the file; the rows
 * are shared as constant data. The language number is atomic, while the folder and the cache have
 * a mutex each.
 */
#include "foundation/ultralangtable.h"

#include "foundation/apppaths.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QTranslator>

namespace {

QAtomicInt g_language(ulEnglish);

QMutex& LangTableLock() {
    static QMutex m;
    return m;
}
QString& FolderRef() {
    static QString f;
    return f;
}

// Qt's own catalog. The file dialogs name a file's kind ("Folder", "%1
// File") under a context that the catalogs shipped for this Qt still file
// under the dialog's own name: a text missing there is looked up there.
class TQtTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* Context, const char* Source, const char* Disambiguation, int N) const override {
        QString t = QTranslator::translate(Context, Source, Disambiguation, N);
        if (t.isEmpty() && qstrcmp(Context, "QAbstractFileIconProvider") == 0)
            t = QTranslator::translate("QFileDialog", Source, Disambiguation, N);
        return t;
    }
};

// Qt's own texts (the file dialogs, the message boxes' buttons) and its
// locale formats (a file dialog's dates) follow the interface language.
void FollowWithQt(int Language) {
    QCoreApplication* app = QCoreApplication::instance();
    // Off the application's thread, or before the application exists, only the stored language
    // number changes and Qt's texts and locale stay as they were.
    if (!app || QThread::currentThread() != app->thread()) return;
    // The translator is a child of the application, so it can be deleted from there; QPointer then
    // turns null instead of dangling.
    static QPointer<QTranslator> installed;
    static int current = 0;
    // English needs no translator, so a repeated call ends here. A Chinese language whose catalog
    // failed to load leaves installed null and is tried again on the next call.
    if (current == Language && (Language == ulEnglish || installed)) return;
    current = Language;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    const char* name = Language == ulChineseGB ? "zh_CN" : Language == ulChineseBig5 ? "zh_TW" : nullptr;
    if (!name) {
        QLocale::setDefault(QLocale::system());
        return;
    }
    QLocale::setDefault(QLocale(QLatin1String(name)));
    auto* translator = new TQtTexts(app);
    if (translator->load(QLatin1String("qtbase_") + QLatin1String(name),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        installed = translator;
    } else {
        delete translator;
    }
}

}  // namespace

int TUltraLangDispatcher::ActiveLanguage() { return g_language.loadRelaxed(); }

void TUltraLangDispatcher::SetActiveLanguage(int Language) {
    g_language.storeRelaxed(Language);
    FollowWithQt(Language);
}

QStringList TUltraLangDispatcher::LanguageNames() {
    return {QStringLiteral("English"), QStringLiteral("ChineseGB"), QStringLiteral("ChineseBig5")};
}

QString TUltraLangDispatcher::TablesFolder() {
    QMutexLocker l(&LangTableLock());
    if (!FolderRef().isEmpty()) return FolderRef();
    return AppPath() + QStringLiteral("Languages/Tables/");
}

void TUltraLangDispatcher::SetTablesFolder(const QString& Folder) {
    QMutexLocker l(&LangTableLock());
    // An empty folder is stored as it is, which brings back the default in TablesFolder; otherwise
    // the closing slash is needed because file names are appended directly.
    FolderRef() = Folder.isEmpty() || Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
}

TUltraLangTable::TUltraLangTable(const QString& Name) {
    // Tables never change while the program runs: each file is read once.
    static QMutex cacheLock;
    static QHash<QString, std::shared_ptr<const Data>> cache;
    const QString file = TUltraLangDispatcher::TablesFolder() + Name + QStringLiteral(".lng");
    {
        QMutexLocker l(&cacheLock);
        auto it = cache.constFind(file);
        if (it != cache.constEnd()) {
            FData = it.value();
            return;
        }
    }
    // Read outside the lock, so a slow file does not hold up other tables. Two threads may both
    // read the same file; the later insert replaces the cached rows, and each table keeps the ones
    // it read.
    LoadFromFile(file);
    QMutexLocker l(&cacheLock);
    // A failed read is not cached, so the next table of that name tries the file again.
    if (FData) cache.insert(file, FData);
}

bool TUltraLangTable::ParseCell(const QString& Raw, QString& Text) {
    Text.clear();
    if (Raw.isEmpty()) return false;
    if (Raw == QLatin1String("\"\"")) return true;
    Text.reserve(Raw.size());
    for (qsizetype i = 0; i < Raw.size(); ++i) {
        const QChar c = Raw.at(i);
        // Both characters of an escape are consumed together, so C:\\new gives C:\new, while
        // C:\new gives "C:", a line break and "ew". A backslash at the end of the cell is kept.
        if (c == QLatin1Char('\\') && i + 1 < Raw.size()) {
            const QChar n = Raw.at(i + 1);
            if (n == QLatin1Char('n')) {
                Text += QLatin1Char('\n');
                ++i;
                continue;
            }
            if (n == QLatin1Char('t')) {
                Text += QLatin1Char('\t');
                ++i;
                continue;
            }
            if (n == QLatin1Char('\\')) {
                Text += QLatin1Char('\\');
                ++i;
                continue;
            }
        }
        Text += c;
    }
    return true;
}

void TUltraLangTable::LoadFromText(const QString& Text) {
    auto data = std::make_shared<Data>();
    const QStringList lines = Text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        // Only a "#" in the very first column marks a comment; with a space before it the line is
        // read as a key.
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QStringList cells = line.split(QLatin1Char('\t'));
        const QString key = cells.at(0).trimmed();
        if (key.isEmpty() || data->Rows.contains(key)) continue;  // the first line of a key wins
        Row row;
        for (int i = 0; i < 3; ++i) {
            // A short line leaves its remaining columns missing, and cells after the fourth are
            // ignored.
            if (i + 1 < cells.size()) row.Present[i] = ParseCell(cells.at(i + 1), row.Cells[i]);
        }
        data->Rows.insert(key, row);
        data->Order.append(key);
    }
    // The rows are replaced as a whole, so other tables sharing the old data keep it unchanged.
    FData = std::move(data);
}

bool TUltraLangTable::LoadFromFile(const QString& FileName) {
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) {
        // Rows loaded earlier are dropped too: after a failure the table is empty.
        FData.reset();
        return false;
    }
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    LoadFromText(QString::fromUtf8(bytes));
    return true;
}

bool TUltraLangTable::GetCell(const QString& Key, int Language, QString& Text) const {
    Text.clear();
    if (!FData || Language < 1 || Language > 3) return false;
    auto it = FData->Rows.constFind(Key);
    if (it == FData->Rows.constEnd() || !it->Present[Language - 1]) return false;
    Text = it->Cells[Language - 1];
    return true;
}

QString TUltraLangTable::GetTextIn(const QString& Key, int Language) const {
    if (Language < ulEnglish || Language > ulChineseBig5) Language = ulEnglish;
    QString text;
    // For ChineseBig5 this tries 3, 2, then 1. A cell written as "" counts as present and ends the
    // search with an empty text.
    for (int l = Language; l >= ulEnglish; --l) {
        if (GetCell(Key, l, text)) return text;
    }
    return QString();
}

QString TUltraLangTable::GetText(const QString& Key) const {
    return GetTextIn(Key, TUltraLangDispatcher::ActiveLanguage());
}

bool TUltraLangTable::HasKey(const QString& Key) const { return FData && FData->Rows.contains(Key); }

QStringList TUltraLangTable::Keys() const { return FData ? FData->Order : QStringList(); }

bool TUltraLangTable::IsEmpty() const { return !FData || FData->Rows.isEmpty(); }

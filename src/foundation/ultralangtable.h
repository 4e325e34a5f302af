#pragma once
// The program's translation tables. Every form and page looks its texts up
// by key in a table of three columns: English, ChineseGB (simplified) and
// ChineseBig5 (traditional). One language is active for the whole process;
// it is chosen once at start-up and does not change while the program runs.
//
// A table is the file "Languages/Tables/<Name>.lng" in the program folder,
// UTF-8, one key per line:
//
//     Key<TAB>English<TAB>ChineseGB<TAB>ChineseBig5
//
// Lines starting with "#" and blank lines are ignored. An empty (or absent)
// cell is missing: a text missing in ChineseBig5 comes from ChineseGB, one
// missing in ChineseGB comes from English. A cell of exactly "" is a text
// that is meant to be empty. In a cell, \n is a line break, \t a tab and
// \\ a backslash; any other backslash stays as it is. Paths are written
// with "/". Formats use numbered placeholders (%1, %2, ...) filled with
// QString::arg, never printf-style ones.
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

// The languages in dispatcher order (the interface language list gives
// entry i the dispatcher language i + 1).
enum TUltraLanguage { ulEnglish = 1, ulChineseGB = 2, ulChineseBig5 = 3 };

class TUltraLangDispatcher {
public:
    // 1 English, 2 ChineseGB, 3 ChineseBig5; English until set.
    static int ActiveLanguage();
    static void SetActiveLanguage(int Language);
    // The three language names, in dispatcher order.
    static QStringList LanguageNames();
    // Folder of the table files; AppPath + "Languages/Tables/" unless set.
    static QString TablesFolder();
    static void SetTablesFolder(const QString& Folder);
};

class TUltraLangTable {
public:
    // An empty table.
    TUltraLangTable() = default;
    // The table named Name from the tables folder (loaded once per process
    // and shared). A missing file gives an empty table.
    explicit TUltraLangTable(const QString& Name);

    bool LoadFromFile(const QString& FileName);
    void LoadFromText(const QString& Text);

    // The key's text in the active language, with the fallbacks above;
    // empty for a key the table lacks.
    QString GetText(const QString& Key) const;
    // The same in a given language (1 to 3).
    QString GetTextIn(const QString& Key, int Language) const;
    // The cell as written: false when missing (no fallback applied).
    bool GetCell(const QString& Key, int Language, QString& Text) const;

    bool HasKey(const QString& Key) const;
    QStringList Keys() const;  // in file order
    bool IsEmpty() const;

    // Parses one cell: false for a missing cell.
    static bool ParseCell(const QString& Raw, QString& Text);

private:
    struct Row {
        QString Cells[3];
        bool Present[3] = {false, false, false};
    };
    struct Data {
        QHash<QString, Row> Rows;
        QStringList Order;
    };
    std::shared_ptr<const Data> FData;
};

#pragma once
// One sheet of the options dialog: it builds its controls, fills them from
// the settings and stores them back. The dialog decides when: it loads and
// saves by settings page, and a page's controls may sit on more than one
// sheet (the General page has controls on the General, Skins and Advance
// sheets), so every sheet is asked for every page and answers for the
// controls it holds.
//
// A control the user changes marks its page dirty through the dialog, which
// ignores the marks while change tracking is off (while a page loads).
// Main thread only; a sheet lives and dies with its dialog.
#include <QString>
#include <QWidget>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;
class TKvoLocalSettings;
class TKvoMediaPlayerSettings;
class TfmOptions;

// Settings pages and their dirty bits.
enum TKvoOptionPage : int { opGeneral, opWebBrowser, opSearch, opDownload, opPlayDirectly, opPlay, opMessages };
constexpr int OptionPageCount = 7;
constexpr uint8_t OptionPageBit(int Page) { return uint8_t(1u << Page); }
constexpr uint8_t AllOptionPages = 0x7F;

class TOptionSheet : public QWidget {
public:
    // Named Name (the sheet's component name); the dialog puts it into its
    // page control.
    TOptionSheet(TfmOptions* Dialog, const char* Name);

    // Fill the controls of settings page Page that sit on this sheet from
    // the settings, or store them; a page with nothing here is passed by.
    // The dialog calls them only while both settings trees exist.
    virtual void LoadPage(int Page);
    virtual void SavePage(int Page);
    // Why the controls of page Page on this sheet cannot be saved as they
    // stand (in the user's language), with the control to correct focused;
    // empty when they can. Asked for every dirty page before anything is
    // saved.
    virtual QString Refusal(int Page);
    // The dialog is about to be shown; it was closed with Cancel.
    virtual void Opened();
    virtual void Cancelled();

    // The two settings trees (of the shared resource form); nullptr before
    // it exists.
    static TKvoMediaPlayerSettings* Player();
    static TKvoLocalSettings* Library();

protected:
    TfmOptions* Dialog() const { return FDialog; }
    QString Text(const char* Key) const;
    void MarkDirty(int Page);
    // Marks Page dirty when the user changes the control: check boxes on
    // click, the others on change.
    void Track(QCheckBox* Box, int Page);
    void Track(QSpinBox* Edit, int Page);
    void Track(QDoubleSpinBox* Edit, int Page);
    void Track(QLineEdit* Edit, int Page);
    void Track(QComboBox* Box, int Page);
    // A spin edit named Name over Min..Max, with Suffix after a space.
    static QSpinBox* Spin(QWidget* Parent, const char* Name, int Min, int Max, const QString& Suffix = QString());
    // A size in megabytes with one decimal, 1..Max.
    static QDoubleSpinBox* MbSpin(QWidget* Parent, const char* Name, int Max);

    // While set, the sheet's controls mark nothing (a preset fills many
    // controls and marks its page once).
    bool FQuiet = false;

private:
    TfmOptions* FDialog;
};

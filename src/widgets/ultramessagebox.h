#pragma once
// The program's message and question box: a QMessageBox that keeps itself
// on its screen. Qt's box grows as tall as its text needs, so a text of many
// lines (a name of a hundred kilobytes) would stand far below the screen's
// edge with its buttons, which only the keyboard could then reach. This box
// cuts such a text where the screen's available height ends (with "…"),
// breaks the lines of a name without spaces within its width, and places
// itself within that screen's available geometry, its buttons on it.
// The callers still cut the names they insert to what a person reads
// (TUltraText::ReadableCut); this is the bound for everything else.
// Main thread only.
#include <QMessageBox>

class TUltraMessageBox : public QMessageBox {
public:
    TUltraMessageBox(Icon BoxIcon, const QString& Title, const QString& Text, StandardButtons Buttons = NoButton,
                     QWidget* Parent = nullptr);

    // Modal questions and warnings as QMessageBox's static ones ask them.
    static StandardButton Question(QWidget* Parent, const QString& Title, const QString& Text,
                                   StandardButtons Buttons = StandardButtons(Yes | No),
                                   StandardButton Default = NoButton);
    static StandardButton Warning(QWidget* Parent, const QString& Title, const QString& Text,
                                  StandardButtons Buttons = Ok);

    // The box's screen: its parent window's, else the one under the mouse.
    QScreen* TargetScreen() const;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void FitToScreen();
};

#pragma once
// The program's command line as switches with values: "-x 1 2" is the
// parameter x with the values 1 and 2; words before the first switch are
// parameters of their own ("s" starts minimised to the tray).
#include <QStringList>
#include <memory>

#include "foundation/ultraitemobject.h"

class TUltraCmdLineParam : public TUltraItemObject {
public:
    explicit TUltraCmdLineParam(TUltraComponent* Owner = nullptr);

    QString ParamName;        // without its leading "-"
    QStringList ParamValues;  // the words after it

    // By ParamName, ignoring case.
    int Compare(const TUltraLinkObject* Other) const override;
    void AssignTo(TUltraComponent* Target) const override;
    void ExchangeData(TUltraLinkObject* Other) override;

    // As the parameter list: a new parameter owned by the caller until
    // AddParam appends it (which answers -1 for none).
    TUltraCmdLineParam* NewParam();
    int AddParam(TUltraCmdLineParam* Param);
    int IndexOfName(const QString& Name) const;
    TUltraCmdLineParam* GetParam(int Index) const;
};

class TUltraCommandLine : public TUltraComponent {
public:
    explicit TUltraCommandLine(TUltraComponent* Owner = nullptr);
    ~TUltraCommandLine() override;

    // Rebuilds the list from the program's arguments.
    void Parse();
    // The same from given arguments (without the program's own name).
    void Parse(const QStringList& Arguments);
    // The first parameter named Name ignoring case; none when absent.
    TUltraCmdLineParam* FindParam(const QString& Name) const;
    TUltraCmdLineParam* Params() const { return FParams.get(); }

    // The program's arguments, without its own name.
    static QStringList ProgramArguments();

private:
    std::unique_ptr<TUltraCmdLineParam> FParams;
};

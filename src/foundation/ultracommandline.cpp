/*
 * Turns a flat list of words into named parameters and finds them again by name, ignoring case.
 * One class serves as both the list and its entries: the object in FParams is the root, and Parse
 * fills it with parameters as its items. Each Parse empties the root first, so a lookup sees only
 * the latest run.
 */
#include "foundation/ultracommandline.h"

#include <QCoreApplication>
#include <QFile>

TUltraCmdLineParam::TUltraCmdLineParam(TUltraComponent* Owner) : TUltraItemObject(Owner) {}

int TUltraCmdLineParam::Compare(const TUltraLinkObject* Other) const {
    auto* o = dynamic_cast<const TUltraCmdLineParam*>(Other);
    if (!o) return UltraNotComparable;
    return ParamName.compare(o->ParamName, Qt::CaseInsensitive);
}

void TUltraCmdLineParam::AssignTo(TUltraComponent* Target) const {
    TUltraItemObject::AssignTo(Target);
    if (auto* t = dynamic_cast<TUltraCmdLineParam*>(Target)) {
        t->ParamName = ParamName;
        t->ParamValues = ParamValues;
    }
}

void TUltraCmdLineParam::ExchangeData(TUltraLinkObject* Other) {
    auto* o = dynamic_cast<TUltraCmdLineParam*>(Other);
    if (!o || o == this) return;
    // Swapping through AssignTo carries the base class's data along with the name and values.
    TUltraCmdLineParam temp;
    AssignTo(&temp);
    o->AssignTo(this);
    temp.AssignTo(o);
}

TUltraCmdLineParam* TUltraCmdLineParam::NewParam() { return new TUltraCmdLineParam(this); }

int TUltraCmdLineParam::AddParam(TUltraCmdLineParam* Param) {
    if (!Param) return -1;
    return Add(Param);
}

int TUltraCmdLineParam::IndexOfName(const QString& Name) const {
    for (int i = 0; i < GetCount(); ++i) {
        if (GetParam(i)->ParamName.compare(Name, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

TUltraCmdLineParam* TUltraCmdLineParam::GetParam(int Index) const {
    // The cast is unchecked, so the list must hold nothing but TUltraCmdLineParam items.
    return static_cast<TUltraCmdLineParam*>(GetItem(Index));
}

TUltraCommandLine::TUltraCommandLine(TUltraComponent* Owner)
    : TUltraComponent(Owner), FParams(std::make_unique<TUltraCmdLineParam>(this)) {}

TUltraCommandLine::~TUltraCommandLine() = default;

QStringList TUltraCommandLine::ProgramArguments() {
    QStringList args;
    if (QCoreApplication::instance()) {
        args = QCoreApplication::arguments();
    } else {
        // Before the application object exists the kernel's copy is read. Each word there ends in
        // a zero byte, so "app\0-x\0" splits into "app", "-x" and an empty piece, which is
        // dropped.
        QFile f(QStringLiteral("/proc/self/cmdline"));
        if (f.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> parts = f.readAll().split('\0');
            for (const QByteArray& p : parts) args << QFile::decodeName(p);
            if (!args.isEmpty() && args.last().isEmpty()) args.removeLast();
        }
    }
    if (!args.isEmpty()) args.removeFirst();
    return args;
}

void TUltraCommandLine::Parse() { Parse(ProgramArguments()); }

void TUltraCommandLine::Parse(const QStringList& Arguments) {
    FParams->Clear();
    TUltraCmdLineParam* current = nullptr;
    for (const QString& arg : Arguments) {
        if (arg.isEmpty()) continue;
        // For "s -x 1 2", s opens a parameter because none is current, -x opens the next, and 1
        // and 2 become its values. A negative number also opens one: "-5" is the parameter 5.
        if (arg.startsWith(QLatin1Char('-'))) {
            current = FParams->NewParam();
            current->ParamName = arg.mid(1);
            FParams->AddParam(current);
        } else if (current) {
            current->ParamValues.append(arg);
        } else {
            current = FParams->NewParam();
            current->ParamName = arg;
            FParams->AddParam(current);
        }
    }
}

TUltraCmdLineParam* TUltraCommandLine::FindParam(const QString& Name) const {
    return FParams->GetParam(FParams->IndexOfName(Name));
}

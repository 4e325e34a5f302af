#pragma once
// The process-wide registry of streamable classes. A stored tree names the
// class of each child; loading looks the name up here (ignoring case) and
// creates a new instance. Every class that appears in data files is
// registered once at start-up:
//
//     ULTRA_REGISTER_CLASS(TKvoSongItem)   // in tkvosongitem's .cpp
//
// or by calling RegisterUltraClass<TKvoSongItem>() from an init function.
// A registered class needs a constructor taking the owner
// (TUltraComponent*).
//
// The subsystems are static libraries: the linker leaves out a .cpp that
// nothing else in the program refers to, and its ULTRA_REGISTER_CLASS with
// it. A class that only ever comes to life from data files is registered by
// a call from code that is linked (RegisterUltraClass<T>() in its owner's
// init function), not by the macro alone.
#include "foundation/ultraitemobject.h"

#include <QHash>
#include <QMutex>

class TUltraClassInfo {
public:
    QString ClassIdName;
    TUltraLinkObject* (*Create)(TUltraComponent* Owner) = nullptr;
};
// A class reference: one static TUltraClassInfo per class.
using TUltraClass = const TUltraClassInfo*;

template <class T>
TUltraClass UltraClassOf() {
    static const TUltraClassInfo info{UltraTypeName<T>(),
                                      [](TUltraComponent* Owner) -> TUltraLinkObject* { return new T(Owner); }};
    return &info;
}

// One entry of the registry.
class TUltraClassManagerItem : public TUltraItemObject {
public:
    explicit TUltraClassManagerItem(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}
    TUltraClass ClassRef = nullptr;
    QString ClassIdName;
    // By ClassIdName, ignoring case.
    int Compare(const TUltraLinkObject* Other) const override;
};

class TUltraClassManager : public TUltraItemObject {
public:
    explicit TUltraClassManager(TUltraComponent* Owner = nullptr);

    // Adds a class; a name already registered keeps its first class.
    virtual void RegisterClass(TUltraClass Class);
    virtual void UnregisterClass(TUltraClass Class);
    virtual TUltraClass FindClassByName(const QString& Name);

    int ClassCount();
    TUltraClassManagerItem* GetEntry(int Index);

    // The process-wide instance (created on first use).
    static TUltraClassManager* Instance();

private:
    QMutex FLock;
    // Names already looked up, as written, with their class (or nullptr):
    // a data file names the class of every child, mostly the same few
    // names, and the ordered search ignoring case is far slower than a hash.
    // Emptied whenever a class comes or goes.
    QHash<QString, TUltraClass> FFound;
};

void RegisterUltraClass(TUltraClass Class);
template <class T>
void RegisterUltraClass() {
    RegisterUltraClass(UltraClassOf<T>());
}
// The class registered under Name (case-insensitive), or nullptr.
TUltraClass FindUltraClass(const QString& Name);

#define ULTRA_REGISTER_CLASS_JOIN2(a, b) a##b
#define ULTRA_REGISTER_CLASS_JOIN(a, b) ULTRA_REGISTER_CLASS_JOIN2(a, b)
// Registers a class when the program starts. Put it in the .cpp that
// defines the class's constructor. The flag is numbered by __COUNTER__, not
// by line: two sources of one batch of a unity build may register a class
// on the same line.
#define ULTRA_REGISTER_CLASS(T)                                                       \
    static const bool ULTRA_REGISTER_CLASS_JOIN(ultraRegistered_, __COUNTER__) = [] { \
        RegisterUltraClass<T>();                                                      \
        return true;                                                                  \
    }()

#pragma once
// Base of the program's own components: something that can save itself to
// and load itself from a data stream or file. The owner given at creation
// is remembered (trees use it to find a node's parent); lifetime is held by
// whoever keeps the component (a parent list, a std::unique_ptr member).
#include <QString>
#include <typeinfo>

class TUltraStream;
class TUltraLinkObject;

class TUltraComponent {
public:
    explicit TUltraComponent(TUltraComponent* Owner = nullptr) : FOwner(Owner) {}
    virtual ~TUltraComponent() = default;
    TUltraComponent(const TUltraComponent&) = delete;
    TUltraComponent& operator=(const TUltraComponent&) = delete;

    TUltraComponent* Owner() const { return FOwner; }
    // The component as a tree node, or nullptr: asked each time two items
    // of a list are compared, where a dynamic_cast would cost more than the
    // comparison itself.
    virtual const TUltraLinkObject* AsLinkObject() const { return nullptr; }

    // The class's own name as stored in data files ("TUltraLinkObject"),
    // taken from the C++ type without its namespaces. Streamable classes are
    // not templates, and two of them never share a name.
    virtual QString ClassName() const;

    virtual void LoadFromStream(TUltraStream* Stream) {}
    virtual void SaveToStream(TUltraStream* Stream) {}
    // Loads a readable file; raises EUltraStreamError, naming the file, when
    // its data is damaged (the file itself is never changed by a load). A
    // missing or unreadable file changes nothing and raises nothing.
    virtual void LoadFromFile(const QString& FileName);
    // Writes the whole record to a temporary file beside the target, syncs
    // it and puts it in place. A file that cannot be opened or put in place
    // raises EUltraStreamError naming it, and the old file is left as it
    // was. A name without a base name writes nothing.
    virtual void SaveToFile(const QString& FileName);

    // Copies this object's data into Target (Target.Assign(this)). Unrelated
    // targets are ignored.
    virtual void AssignTo(TUltraComponent* Target) const {}
    void Assign(const TUltraComponent* Source) {
        if (Source && Source != this) Source->AssignTo(this);
    }

protected:
    void SetOwner(TUltraComponent* Owner) { FOwner = Owner; }
    // Runs LoadFromStream on a file in the strict mode of the stream.
    void LoadWholeFile(const QString& FileName);

private:
    TUltraComponent* FOwner;
};

// The declared (unmangled) name of a class, as ClassName answers it.
QString UltraTypeName(const std::type_info& Type);
template <class T>
QString UltraTypeName() {
    return UltraTypeName(typeid(T));
}

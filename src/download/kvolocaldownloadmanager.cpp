/*
 * Builds, stores and searches the tree of finished and deleted downloads. Each node creates its
 * own job and enters itself in a process-wide table under a serial number, and the manager
 * remembers its two catalogs by serial instead of by pointer. Saving and loading walk the tree
 * node by node, calling the manager's handlers for user data, so those handlers must be set before
 * a catalog with user data is loaded. A load builds a separate tree and replaces the current one
 * only after everything has been read.
 */
#include "download/kvolocaldownloadmanager.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <algorithm>
#include <atomic>

#include "download/kvosongdownloaditemexdata.h"
#include "download/multilinkdownloaditem.h"
#include "foundation/ultraclassmanager.h"
#include "foundation/ultraexception.h"
#include "foundation/ultrastream.h"
#include "platform/platformpath.h"

ULTRA_REGISTER_CLASS(TKvoLocalDownItemObject);
ULTRA_REGISTER_CLASS(TKvoLocalDownCompleteItem);
ULTRA_REGISTER_CLASS(TKvoLocalDownTrashItem);

namespace {
// Starts at 1 because serial 0 stands for "no node" in FindBySerial and in the manager's catalog
// fields.
std::atomic<quint64> gNextNodeSerial{1};

// The lock and the table are function statics, built at first use, so a node created during static
// initialization finds them ready.
QMutex& RegistryLock() {
    static QMutex m;
    return m;
}
QHash<quint64, TKvoLocalDownItemObject*>& Registry() {
    static QHash<quint64, TKvoLocalDownItemObject*> r;
    return r;
}

void CheckVersion(TUltraStream* Stream, const char* What) {
    const qint32 v = Stream->ReadInteger();
    if (v != 1)
        throw EUltraStreamError(QStringLiteral("The download catalog holds a %1 of the unknown version %2.")
                                    .arg(QLatin1String(What))
                                    .arg(v));
}

// The existing file a path names, as the platform finds it (a name that
// differs only in case finds the file); empty when nothing exists there.
QString ResolvedFile(const QString& Path) {
    // Links are resolved too, so two paths to one file give the same text. If the canonical form
    // comes back empty, the absolute path stands in.
    const QString found = PlatformPath::FindExisting(Path);
    if (found.isEmpty()) return {};
    const QString canonical = QFileInfo(found).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(found).absoluteFilePath() : canonical;
}

// Tests a child before its descendants, and those before the next sibling. Node itself is never
// tested, so a search from the root cannot return the root.
template <class F>
TKvoLocalDownItemObject* DepthFirst(TKvoLocalDownItemObject* Node, const F& Match) {
    for (int i = 0; i < Node->GetCount(); ++i) {
        TKvoLocalDownItemObject* child = Node->GetItem(i);
        if (Match(child)) return child;
        if (TKvoLocalDownItemObject* found = DepthFirst(child, Match)) return found;
    }
    return nullptr;
}
}  // namespace

// ------------------------------------------------------------ nodes

TKvoLocalDownItemObject::TKvoLocalDownItemObject(TUltraComponent* Owner)
    : TUltraItemObject(Owner), FSerial(gNextNodeSerial++) {
    // An owner that is neither manager nor node leaves FManager null; Adopt can fill it in later.
    if (auto* man = dynamic_cast<TKvoLocalDownloadManager*>(Owner)) FManager = man;
    else if (auto* node = dynamic_cast<TKvoLocalDownItemObject*>(Owner)) FManager = node->FManager;
    // The job exists before the node is registered. If creating it throws, the destructor does not
    // run, and no entry for a dead node stays in the table.
    FJob = std::make_unique<TUltraMultiLinkDownloadItem>(this);
    QMutexLocker lock(&RegistryLock());
    Registry().insert(FSerial, this);
}

TKvoLocalDownItemObject::~TKvoLocalDownItemObject() {
    {
        // Unregistered before anything is freed, so a serial lookup cannot return a node that is
        // partly torn down.
        QMutexLocker lock(&RegistryLock());
        Registry().remove(FSerial);
    }
    // The user data, then the job, then the children.
    SetJobUserData(FJob.get(), nullptr);
    // The job's pointer to the data was cleared just above, so the job never holds a pointer to
    // freed data.
    FUserData.reset();
    FJob.reset();
    FreeAll();
}

TKvoLocalDownItemObject* TKvoLocalDownItemObject::FindBySerial(quint64 Serial) {
    if (Serial == 0) return nullptr;
    // The lock covers the table only. The returned pointer is good just until the node is deleted,
    // so keep the serial, not the pointer, across calls that may delete nodes.
    QMutexLocker lock(&RegistryLock());
    return Registry().value(Serial, nullptr);
}

TUltraComponent* TKvoLocalDownItemObject::UserData() const { return FUserData.get(); }

void TKvoLocalDownItemObject::SetUserData(std::unique_ptr<TUltraComponent> Data) {
    // The node already owns this object. Without the release, Data would free it on return and
    // FUserData would be left pointing at freed memory.
    if (Data.get() == FUserData.get()) {
        Data.release();
        return;
    }
    // Detached before the assignment below frees the old data, so the job never points at a dead
    // object.
    SetJobUserData(FJob.get(), nullptr);
    FUserData = std::move(Data);
    SetJobUserData(FJob.get(), FUserData.get());
    if (auto* song = dynamic_cast<TKvoSongDownloadItemExData*>(FUserData.get())) song->Job = FJob.get();
}

void TKvoLocalDownItemObject::Adopt(TUltraLinkObject* Item) {
    // A node made by the manager and inserted into a catalog belongs there.
    if (auto* node = dynamic_cast<TKvoLocalDownItemObject*>(Item)) {
        node->SetParentLink(this);
        // A manager set earlier is kept. Only this node is filled in; its children are not
        // visited.
        if (!node->FManager) node->FManager = FManager;
    }
}

void TKvoLocalDownItemObject::ItemInserted(int, TUltraLinkObject* Item) { Adopt(Item); }
void TKvoLocalDownItemObject::ItemAdded(TUltraLinkObject* Item) { Adopt(Item); }

void TKvoLocalDownItemObject::InsertItem(int Index, TKvoLocalDownItemObject* Node) {
    // An index outside the range goes to the nearer end: with 3 children, -1 inserts at 0 and 9
    // inserts at 3, after the last. A null node is ignored.
    if (Node) Insert(std::clamp(Index, 0, GetCount()), Node);
}

// Each node gets this one as owner, which passes the manager on in the constructor. LoadFromStream
// of the new node needs it to reach OnLoadUserData. Any other class name gives nullptr.
TUltraLinkObject* TKvoLocalDownItemObject::CreateItemByClassName(const QString& Name) {
    if (Name.compare(QLatin1String("TKvoLocalDownItemObject"), Qt::CaseInsensitive) == 0)
        return new TKvoLocalDownItemObject(this);
    if (Name.compare(QLatin1String("TKvoLocalDownCompleteItem"), Qt::CaseInsensitive) == 0)
        return new TKvoLocalDownCompleteItem(this);
    if (Name.compare(QLatin1String("TKvoLocalDownTrashItem"), Qt::CaseInsensitive) == 0)
        return new TKvoLocalDownTrashItem(this);
    return nullptr;
}

// The base method is not called, and this code copies no child nodes. The target also keeps its
// own serial and manager.
void TKvoLocalDownItemObject::AssignTo(TUltraComponent* Target) const {
    auto* t = dynamic_cast<TKvoLocalDownItemObject*>(Target);
    if (!t) return;
    t->Kind = Kind;
    t->Title = Title;
    t->SecondText = SecondText;
    FJob->AssignTo(t->FJob.get());
}

void TKvoLocalDownItemObject::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    Stream->WriteInteger(Kind);
    Stream->WriteString(Title);
    Stream->WriteString(SecondText);
    FJob->SaveToStream(Stream);
    // "User data follows" only when a handler writes it.
    const bool user = FJob->Data() != nullptr && FManager && FManager->OnSaveUserData;
    // The flag tells the reader whether a user-data block comes next. LoadFromStream must read the
    // fields in exactly this order.
    Stream->WriteBoolean(user);
    if (user) FManager->OnSaveUserData(FJob.get(), Stream);
    // The child nodes are stored through the base record, so they come after everything this node
    // says about itself.
    TUltraItemObject::SaveToStream(Stream);
}

void TKvoLocalDownItemObject::LoadFromStream(TUltraStream* Stream) {
    CheckVersion(Stream, "node");
    Kind = static_cast<uint8_t>(Stream->ReadInteger());
    Title = Stream->ReadString();
    SecondText = Stream->ReadString();
    FJob->LoadFromStream(Stream);
    if (Stream->ReadBoolean()) {
        // The user-data block carries no length, so without a handler it cannot be skipped and the
        // rest of the record could not be found.
        if (!FManager || !FManager->OnLoadUserData)
            throw EUltraStreamError(QStringLiteral("The download catalog holds user data nobody reads."));
        // Drops data from before, so whatever hangs on the job afterwards was put there by the
        // handler.
        SetUserData(nullptr);
        // The handler hangs the data on the job: from here on this node owns it,
        // also when the handler throws halfway through reading it.
        const auto adopt = [this] {
            // If the handler has already called SetUserData, the job's pointer equals FUserData
            // and SetUserData returns early, so the object does not get two owners.
            if (TUltraComponent* data = JobUserData(FJob.get())) SetUserData(std::unique_ptr<TUltraComponent>(data));
        };
        try {
            FManager->OnLoadUserData(FJob.get(), Stream);
        } catch (...) {
            // Partly read data is taken over before the exception goes on; the node's destructor
            // then frees it.
            adopt();
            throw;
        }
        adopt();
    }
    TUltraItemObject::LoadFromStream(Stream);
}

TKvoLocalDownCompleteItem::TKvoLocalDownCompleteItem(TUltraComponent* Owner) : TKvoLocalDownItemObject(Owner) {
    // The default for an entry. InitCatalogs changes it to kCompleteCatalog for the catalog node,
    // and a load replaces it with the stored kind.
    Kind = kCompleteEntry;
}

void TKvoLocalDownCompleteItem::SaveToStream(TUltraStream* Stream) {
    // This class's own version comes before the node's version, so the record opens with two
    // integers of 1, and LoadFromStream checks both.
    Stream->WriteInteger(1);
    TKvoLocalDownItemObject::SaveToStream(Stream);
}

void TKvoLocalDownCompleteItem::LoadFromStream(TUltraStream* Stream) {
    CheckVersion(Stream, "finished entry");
    TKvoLocalDownItemObject::LoadFromStream(Stream);
}

TKvoLocalDownTrashItem::TKvoLocalDownTrashItem(TUltraComponent* Owner) : TKvoLocalDownItemObject(Owner) {
    // The catalog of deleted downloads and its entries share this kind, so kind alone does not
    // tell them apart.
    Kind = kTrash;
}

void TKvoLocalDownTrashItem::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    TKvoLocalDownItemObject::SaveToStream(Stream);
}

void TKvoLocalDownTrashItem::LoadFromStream(TUltraStream* Stream) {
    CheckVersion(Stream, "deleted entry");
    TKvoLocalDownItemObject::LoadFromStream(Stream);
}

// ------------------------------------------------------------ the catalog manager

TKvoLocalDownloadManager::TKvoLocalDownloadManager(TUltraComponent* Owner) : TUltraItemObject(Owner) {
    // Created in the constructor body, where the node's dynamic_cast already recognises this
    // object as the manager.
    FRoot = std::make_unique<TKvoLocalDownItemObject>(this);
}

// Frees the tree while the manager's other members are still alive.
TKvoLocalDownloadManager::~TKvoLocalDownloadManager() { FRoot.reset(); }

TKvoLocalDownItemObject* TKvoLocalDownloadManager::CompleteCatalog() const {
    // Looking up by serial gives nullptr once the catalog node has been deleted, where a stored
    // pointer would dangle.
    return TKvoLocalDownItemObject::FindBySerial(FCompleteSerial);
}

TKvoLocalDownItemObject* TKvoLocalDownloadManager::TrashCatalog() const {
    return TKvoLocalDownItemObject::FindBySerial(FTrashSerial);
}

void TKvoLocalDownloadManager::InitCatalogs() {
    FRoot->Clear();
    auto* complete = new TKvoLocalDownCompleteItem(FRoot.get());
    complete->Kind = TKvoLocalDownItemObject::kCompleteCatalog;
    FRoot->Add(complete);
    auto* trash = new TKvoLocalDownTrashItem(FRoot.get());
    FRoot->Add(trash);
    // Must come before UpdateCatalogTitles, which finds both catalogs through these serials. The
    // serials of any earlier catalogs no longer apply after Clear.
    FCompleteSerial = complete->Serial();
    FTrashSerial = trash->Serial();
    UpdateCatalogTitles();
}

void TKvoLocalDownloadManager::UpdateCatalogTitles() {
    if (TKvoLocalDownItemObject* c = CompleteCatalog())
        c->Title = Language.GetText(QStringLiteral("CatalogTitle_DownloadComplete"));
    if (TKvoLocalDownItemObject* t = TrashCatalog())
        t->Title = Language.GetText(QStringLiteral("CatalogTitle_DownloadDeleted"));
}

std::unique_ptr<TKvoLocalDownCompleteItem> TKvoLocalDownloadManager::NewCompleteItem() {
    // The manager as owner gives the entry its FManager at once; the parent link is set by Adopt
    // when the entry is inserted into a node.
    return std::make_unique<TKvoLocalDownCompleteItem>(this);
}

std::unique_ptr<TKvoLocalDownTrashItem> TKvoLocalDownloadManager::NewTrashItem() {
    return std::make_unique<TKvoLocalDownTrashItem>(this);
}

bool TKvoLocalDownloadManager::FindJobEntry(const TUltraMultiLinkDownloadItem* Job, TKvoLocalDownItemObject*& Parent,
                                            int& Index) const {
    // Both outputs are reset first, so a false answer leaves nullptr and -1 and no stale position.
    Parent = nullptr;
    Index = -1;
    if (!Job) return false;
    // A std::function, because the lambda has to call itself by name.
    std::function<bool(TKvoLocalDownItemObject*)> walk = [&](TKvoLocalDownItemObject* Node) {
        for (int i = 0; i < Node->GetCount(); ++i) {
            TKvoLocalDownItemObject* child = Node->GetItem(i);
            // Compares addresses only, so a different job for the same file does not match. The
            // root's own job is never compared.
            if (child->Job() == Job) {
                Parent = Node;
                // The index counts within Parent, not within the whole tree: the second entry of a
                // catalog gives that catalog and 1, ready for Parent's Delete.
                Index = i;
                return true;
            }
            if (walk(child)) return true;
        }
        return false;
    };
    return walk(FRoot.get());
}

bool TKvoLocalDownloadManager::RemoveJobEntry(const TUltraMultiLinkDownloadItem* Job) {
    TKvoLocalDownItemObject* parent = nullptr;
    int index = -1;
    if (!FindJobEntry(Job, parent, index)) return false;
    // Job belongs to the deleted entry, so the caller's pointer is dead after this line.
    parent->Delete(index);
    return true;
}

TKvoLocalDownItemObject* TKvoLocalDownloadManager::FindCatalogByTitle(const QString& Title) const {
    if (Title.isEmpty()) return nullptr;
    // While LoadFromStream runs, this searches the unfinished new tree, so a handler does not get
    // a node of the old tree that is about to be freed.
    return DepthFirst(FLoadingRoot ? FLoadingRoot : FRoot.get(),
                      [&](TKvoLocalDownItemObject* n) { return n->Title.compare(Title, Qt::CaseInsensitive) == 0; });
}

TKvoLocalDownItemObject* TKvoLocalDownloadManager::FindCatalogByKind(uint8_t Kind) const {
    // Always searches FRoot, even during a load, so LoadFromStream calls it only after the new
    // tree is in place.
    return DepthFirst(FRoot.get(), [&](TKvoLocalDownItemObject* n) { return n->Kind == Kind; });
}

int TKvoLocalDownloadManager::IndexOfCompletedPath(const QString& Path) const {
    TKvoLocalDownItemObject* catalog = CompleteCatalog();
    if (!catalog || Path.isEmpty()) return -1;
    QString wanted;  // resolved only when the plain text finds nothing
    bool resolved = false;
    for (int i = 0; i < catalog->GetCount(); ++i) {
        const QString& p = catalog->GetItem(i)->Job()->TargetPath();
        // Identical text matches without touching the disk.
        if (p == Path) return i;
        // Only names equal apart from case go on to the disk lookup, so a long catalog costs few
        // file queries. Another name for the same file, such as a link, is not matched.
        if (p.isEmpty() || p.compare(Path, Qt::CaseInsensitive) != 0) continue;
        // Two spellings of one name: the same file only when both find the
        // same existing file (or, files gone, nothing at all).
        if (!resolved) {
            wanted = ResolvedFile(Path);
            resolved = true;
        }
        // Where "Song.mp3" and "song.mp3" exist as two files, the resolved paths differ and the
        // search goes on. When neither exists, both resolve to empty text and count as the same.
        if (ResolvedFile(p) == wanted) return i;
    }
    return -1;
}

void TKvoLocalDownloadManager::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    FRoot->SaveToStream(Stream);
    TUltraItemObject::SaveToStream(Stream);
}

void TKvoLocalDownloadManager::LoadFromStream(TUltraStream* Stream) {
    // Read into a new tree: a record that breaks off leaves the catalog as
    // it was.
    CheckVersion(Stream, "catalog file");
    // With this manager as owner, the new root and the nodes read below it can reach the user-data
    // handlers.
    auto root = std::make_unique<TKvoLocalDownItemObject>(this);
    // The user-data handlers look catalogs up in the tree being read.
    FLoadingRoot = root.get();
    try {
        root->LoadFromStream(Stream);
        TUltraItemObject::LoadFromStream(Stream);
    } catch (...) {
        // Cleared before the exception frees the new tree; otherwise FindCatalogByTitle would
        // search freed nodes.
        FLoadingRoot = nullptr;
        throw;
    }
    FLoadingRoot = nullptr;
    // Frees the old tree with its jobs and user data. Pointers into it are dead, while old serials
    // now find nothing.
    FRoot = std::move(root);
    const TKvoLocalDownItemObject* complete = FindCatalogByKind(TKvoLocalDownItemObject::kCompleteCatalog);
    const TKvoLocalDownItemObject* trash = FindCatalogByKind(TKvoLocalDownItemObject::kTrash);
    // Every node read got a fresh serial, so both are taken again. A missing catalog stores 0,
    // which reads back as nullptr.
    FCompleteSerial = complete ? complete->Serial() : 0;
    FTrashSerial = trash ? trash->Serial() : 0;
}

void TKvoLocalDownloadManager::LoadFromFile(const QString& FileName) {
    TUltraItemObject::LoadFromFile(FileName);
    // The file holds the titles as they were when it was saved, so they are replaced with those of
    // the current language table. If the load throws, this is not reached.
    UpdateCatalogTitles();
}

#include "platform/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QtDebug>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/platformpath.h"
#include "platform/safesavefile.h"
#include "platform/textcodec.h"

namespace {

// Longest value the profile functions hand back (their 2048-byte buffer less
// the terminating zero).
constexpr qsizetype kMaxValueBytes = 2047;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

QByteArray TrimBytes(const QByteArray& b) {
    qsizetype s = 0, e = b.size();
    while (s < e && IsBlank(b[s])) ++s;
    while (e > s && IsBlank(b[e - 1])) --e;
    return b.mid(s, e - s);
}

QString Fold(const QString& name) { return name.trimmed().toCaseFolded(); }

// Line breaks in a written key or value would split it into lines of their
// own (and could forge further keys); they become spaces.
QString OneLine(const QString& text) {
    QString t = text;
    for (QChar& c : t) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) c = QLatin1Char(' ');
    }
    return t;
}

struct DiskStamp {
    bool exists = false;
    qint64 size = 0;
    qint64 mtimeSec = 0;
    qint64 mtimeNsec = 0;
    quint64 inode = 0;
    bool operator==(const DiskStamp& o) const {
        return exists == o.exists && size == o.size && mtimeSec == o.mtimeSec && mtimeNsec == o.mtimeNsec &&
               inode == o.inode;
    }
};

DiskStamp StampOf(const QString& path) {
    DiskStamp s;
    struct stat st;
    const QByteArray p = QFile::encodeName(path);
    if (::stat(p.constData(), &st) == 0) {
        s.exists = true;
        s.size = st.st_size;
        s.mtimeSec = st.st_mtim.tv_sec;
        s.mtimeNsec = st.st_mtim.tv_nsec;
        s.inode = st.st_ino;
    }
    return s;
}

// The one name of the file `native` names, however the path to it is spelt
// and whether or not the file exists yet: the path the system opens. Each
// link met on the way is followed where it is met, as the system's own
// lookup does, so a ".." after a linked folder leaves the folder the link
// leads to, not the link's own; a link to the file is followed too (a
// dangling one as well: the save makes its target). Below the longest part
// of the path that exists the rest is taken as spelt. A document opened
// before its file is made and one opened after are then the same document,
// with one order of writes.
QString FileIdentity(const QString& native) {
    QString spelt = native;
    if (!spelt.startsWith(QLatin1Char('/'))) spelt.prepend(QDir::currentPath() + QLatin1Char('/'));
    QStringList todo = spelt.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString done;  // the path resolved so far, without a closing slash
    bool existing = true;
    // A loop of links ends like the system's own lookup would give up.
    int links = 0;
    while (!todo.isEmpty()) {
        const QString part = todo.takeFirst();
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            // What `done` names holds no link: its parent is the real one.
            done.truncate(std::max<qsizetype>(0, done.lastIndexOf(QLatin1Char('/'))));
            continue;
        }
        const QString next = done + QLatin1Char('/') + part;
        if (existing) {
            const QByteArray name = QFile::encodeName(next);
            struct stat st;
            if (::lstat(name.constData(), &st) != 0) {
                existing = false;
            } else if (S_ISLNK(st.st_mode) && links < 40) {
                ++links;
                QByteArray target(PATH_MAX, Qt::Uninitialized);
                const ssize_t n = ::readlink(name.constData(), target.data(), size_t(target.size()));
                if (n > 0 && n < target.size()) {
                    target.truncate(n);
                    if (target.startsWith('/')) done.clear();
                    todo = QFile::decodeName(target).split(QLatin1Char('/'), Qt::SkipEmptyParts) + todo;
                    continue;
                }
            }
        }
        done = next;
    }
    return done.isEmpty() ? QStringLiteral("/") : done;
}

// True on the thread of the application object: the thread of every window,
// which must never wait for the disk.
bool IniOnMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

// Files are read and written without the lock of all documents: a synced
// write waits on the disk, and every thread reading any setting would wait
// with it. Instead each file has one order of its own, kept for the whole
// run (a document of the file may go and another come): a read of the file
// waits for a write in progress, and each write takes a number when its
// text is made, so that of two writes the newer text is the one left on
// disk.
struct IniWriteOrder {
    QMutex writing;
    quint64 begun = 0;  // under Mutex()
    std::atomic<quint64> writtenUpTo{0};
    // The newest write whose outcome was taken in (under Mutex()). Writes
    // come back for the lock in any order: an older write that saved must
    // not clear the failure of a newer one (the failure would be told
    // again at the next save), nor an older failure stand over a newer
    // write that saved.
    quint64 outcomeOf = 0;
};

struct IniFile::Document {
    struct Section {
        bool hasHeader = false;
        QByteArray header;         // the raw header line
        QString name;              // as written
        QList<QByteArray> lines;   // raw body lines, without line ends
        QHash<QString, int> keys;  // folded key -> first line index
        QStringList keyOrder;      // first spelling of each key, in order

        void Reindex(bool utf8);
    };
    struct Op {
        enum Kind { Set, DeleteKey, EraseSection } kind;
        QString section, key, value;
    };

    QString path;
    int refs = 0;
    bool utf8 = false;
    QByteArray eol = "\r\n";
    QList<Section> sections;         // sections[0] is the text before any header
    QHash<QString, int> sectionIdx;  // folded name -> first section index
    DiskStamp stamp;
    bool unreadable = false;  // the file exists but could not be read
    QList<Op> pending;
    // Changes applied so far, and how many of them the file holds: pending
    // holds the ones after opsWritten.
    quint64 opsMade = 0;
    quint64 opsWritten = 0;
    bool flushQueued = false;
    // Waiting in the writer thread's queue (under Mutex()).
    bool writeQueued = false;
    // Writes of this document under way, and the changes the newest of
    // them holds (under Mutex()).
    int writesUnderWay = 0;
    quint64 underWayUpTo = 0;
    // How the writes of this file are ordered (see IniWriteOrder).
    std::shared_ptr<IniWriteOrder> order;
    // Why the last write failed; empty after a write that succeeded. The
    // changes that write held: changes made since were never tried.
    QString writeError;
    quint64 failedUpTo = 0;

    // The last write failed and held every change made: nothing here is
    // left untried (under Mutex()).
    bool FailedWithAll() const { return unreadable || (!writeError.isEmpty() && failedUpTo >= opsMade); }

    QString Decode(const QByteArray& b) const { return utf8 ? QString::fromUtf8(b) : TextCodec::FromAnsi(b); }
    QByteArray Encode(const QString& s) const { return utf8 ? s.toUtf8() : TextCodec::ToAnsi(s); }

    void Load();
    void Parse(const QByteArray& bytes);
    void RebuildSectionIndex();
    void Refresh();
    const Section* FindSection(const QString& name) const;
    Section* FindSection(const QString& name) {
        return const_cast<Section*>(static_cast<const Document*>(this)->FindSection(name));
    }
    bool RawValue(const QString& section, const QString& key, QByteArray* value) const;
    // True when the text changed.
    bool Apply(const Op& op);
    void Change(const Op& op);
    QByteArray Serialize() const;
    // Held back while a write batch is open, unless Forced. Called with
    // Mutex() held; lets it go while the file is written. A write under way
    // that holds every change is not made again: it is waited for, unless
    // Waits is false (the writer thread, which then has nothing to do).
    static bool Flush(const std::shared_ptr<Document>& Doc, bool Forced = false, bool Waits = true);
    // A save asked for: on the main thread it is handed to the writer
    // thread (true unless the file is known not to take it: it cannot be
    // read, or its last write failed); on any other thread it is Flush.
    // Called with Mutex() held.
    static bool Save(const std::shared_ptr<Document>& Doc);
    // Forgets a document no IniFile uses once nothing of it waits to be
    // written, or what waits can never be: its file cannot be read (under
    // Mutex()).
    static void DropIfDone(const std::shared_ptr<Document>& Doc);
};

namespace {

// Made on first use and never destroyed, so stores made or freed while the
// process starts or ends still find them. The lock and the writer's waits
// on it are the standard ones: a wait inside Qt Core (built without the
// thread sanitizer) lets the lock go and takes it back where a sanitizer
// build cannot see it, and would have every later lock of it reported.
std::mutex& Mutex() {
    static auto* m = new std::mutex;
    return *m;
}
using Locked = std::lock_guard<std::mutex>;
QHash<QString, std::shared_ptr<IniFile::Document>>& Docs() {
    static auto* d = new QHash<QString, std::shared_ptr<IniFile::Document>>;
    return *d;
}
// The write order of each file met (under Mutex()).
QHash<QString, std::shared_ptr<IniWriteOrder>>& Orders() {
    static auto* o = new QHash<QString, std::shared_ptr<IniWriteOrder>>;
    return *o;
}
// The documents as they are now: a flush lets the lock go, and the list may
// change meanwhile.
QList<std::shared_ptr<IniFile::Document>> DocsNow() { return Docs().values(); }
// The main thread never waits for the disk: the saves it asks for are
// written by this thread, one after another in the order asked (and each
// file keeps its own order of writes besides, see IniWriteOrder). A
// document stays listed until what it holds is written, so the quit
// (FlushAll) and the process's exit find and write whatever still waits
// here. Made on first use and never ended: it waits for work holding
// nothing.
QList<std::shared_ptr<IniFile::Document>>& WriteQueue() {
    static auto* q = new QList<std::shared_ptr<IniFile::Document>>;
    return *q;
}
std::condition_variable& WorkCame() {
    static auto* c = new std::condition_variable;
    return *c;
}
// A write of some document ended (with Mutex()).
std::condition_variable& WriteDone() {
    static auto* c = new std::condition_variable;
    return *c;
}
void WriterLoop() {
    std::unique_lock<std::mutex> lock(Mutex());
    for (;;) {
        WorkCame().wait(lock, [] { return !WriteQueue().isEmpty(); });
        const std::shared_ptr<IniFile::Document> d = WriteQueue().takeFirst();
        d->writeQueued = false;
        try {
            IniFile::Document::Flush(d, false, false);
        } catch (const std::exception& e) {
            qWarning("IniFile: writing %s failed: %s", qPrintable(d->path), e.what());
        }
        IniFile::Document::DropIfDone(d);
    }
}
// Under Mutex().
void HandToWriter(const std::shared_ptr<IniFile::Document>& d) {
    static std::once_flag started;
    std::call_once(started, [] {
        std::thread writer(WriterLoop);
        pthread_setname_np(writer.native_handle(), "ini writer");
        writer.detach();
    });
    if (d->writeQueued) return;
    d->writeQueued = true;
    WriteQueue().append(d);
    WorkCame().notify_one();
}
// Told when writing a file begins to fail (under Mutex()).
IniFile::WriteFailure& WriteFailureHandler() {
    static auto* h = new IniFile::WriteFailure;
    return *h;
}
// Files whose last write failed (under Mutex()).
QSet<QString>& FailingFiles() {
    static auto* f = new QSet<QString>;
    return *f;
}
std::atomic<void (*)(const QString&)> g_afterWrite{nullptr};
// Open write batches (under Mutex()). While any is open, a document whose
// last IniFile goes away stays listed with its changes until the batch ends.
int g_batches = 0;

// Value bytes of a key line (after the first "="), trimmed, without one pair
// of enclosing quotes.
QByteArray ValueOfLine(const QByteArray& line, qsizetype eq) {
    QByteArray v = TrimBytes(line.mid(eq + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.mid(1, v.size() - 2);
    return v;
}

QByteArray CutValue(const QByteArray& v, bool utf8) {
    if (v.size() <= kMaxValueBytes) return v;
    if (!utf8) return TextCodec::CutToBytes(v, kMaxValueBytes);
    qsizetype n = kMaxValueBytes;
    while (n > 0 && (static_cast<unsigned char>(v[n]) & 0xC0) == 0x80) --n;
    return v.left(n);
}

}  // namespace

void IniFile::Document::Section::Reindex(bool utf8) {
    keys.clear();
    keyOrder.clear();
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray& l = lines[i];
        const qsizetype eq = l.indexOf('=');
        if (eq < 0) continue;
        const QByteArray k = TrimBytes(l.left(eq));
        if (k.isEmpty()) continue;
        const QString name = utf8 ? QString::fromUtf8(k) : TextCodec::FromAnsi(k);
        const QString f = name.toCaseFolded();
        if (keys.contains(f)) continue;
        keys.insert(f, i);
        keyOrder.append(name);
    }
}

void IniFile::Document::Parse(const QByteArray& input) {
    sections.clear();
    QByteArray bytes = input;
    utf8 = bytes.startsWith("\xEF\xBB\xBF");
    if (utf8) bytes.remove(0, 3);
    const qsizetype firstLf = bytes.indexOf('\n');
    eol = (firstLf > 0 && bytes[firstLf - 1] == '\r') || firstLf < 0 ? QByteArray("\r\n") : QByteArray("\n");
    sections.append(Section{});
    qsizetype pos = 0;
    const qsizetype n = bytes.size();
    while (pos < n) {
        qsizetype end = bytes.indexOf('\n', pos);
        if (end < 0) end = n;
        QByteArray line = bytes.mid(pos, end - pos);
        if (line.endsWith('\r')) line.chop(1);
        pos = end + 1;
        const QByteArray t = TrimBytes(line);
        if (t.startsWith('[')) {
            // The header is read as text: a GB18030 trail byte may equal "]".
            const QString text = Decode(t);
            qsizetype close = text.indexOf(QLatin1Char(']'));
            if (close < 0) close = text.size();
            Section s;
            s.hasHeader = true;
            s.header = line;
            s.name = text.mid(1, close - 1).trimmed();
            sections.append(s);
        } else {
            sections.back().lines.append(line);
        }
    }
    for (Section& s : sections) s.Reindex(utf8);
    RebuildSectionIndex();
}

void IniFile::Document::RebuildSectionIndex() {
    sectionIdx.clear();
    for (int i = 1; i < sections.size(); ++i) {
        const QString f = sections[i].name.toCaseFolded();
        if (!sectionIdx.contains(f)) sectionIdx.insert(f, i);
    }
}

void IniFile::Document::Load() {
    stamp = StampOf(path);
    QByteArray bytes;
    unreadable = false;
    if (stamp.exists) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
        else unreadable = true;
    }
    Parse(bytes);
}

// Reads the file again when someone else changed it since it was read; the
// changes not yet written are applied again on top.
void IniFile::Document::Refresh() {
    if (StampOf(path) == stamp) return;
    Load();
    for (const Op& op : pending) Apply(op);
}

const IniFile::Document::Section* IniFile::Document::FindSection(const QString& name) const {
    auto it = sectionIdx.constFind(Fold(name));
    return it == sectionIdx.constEnd() ? nullptr : &sections[it.value()];
}

bool IniFile::Document::RawValue(const QString& section, const QString& key, QByteArray* value) const {
    const Section* s = FindSection(section);
    if (!s) return false;
    auto it = s->keys.constFind(Fold(key));
    if (it == s->keys.constEnd()) return false;
    const QByteArray& line = s->lines[it.value()];
    *value = CutValue(ValueOfLine(line, line.indexOf('=')), utf8);
    return true;
}

bool IniFile::Document::Apply(const Op& op) {
    switch (op.kind) {
    case Op::Set: {
        Section* s = FindSection(op.section);
        if (!s) {
            Section ns;
            ns.hasHeader = true;
            ns.name = op.section.trimmed();
            ns.header = "[" + Encode(ns.name) + "]";
            sections.append(ns);
            sectionIdx.insert(Fold(op.section), sections.size() - 1);
            s = &sections.back();
        }
        const QString f = Fold(op.key);
        auto it = s->keys.constFind(f);
        if (it != s->keys.constEnd()) {
            // In place: the key keeps its spelling and its line.
            QByteArray& line = s->lines[it.value()];
            const qsizetype eq = line.indexOf('=');
            QByteArray written = TrimBytes(line.left(eq)) + "=" + Encode(op.value);
            if (written == line) return false;
            line = std::move(written);
        } else {
            int at = s->lines.size();
            while (at > 0 && TrimBytes(s->lines[at - 1]).isEmpty()) --at;
            s->lines.insert(at, Encode(op.key.trimmed()) + "=" + Encode(op.value));
            // Only blank lines follow `at`, so no key index moves.
            s->keys.insert(f, at);
            s->keyOrder.append(op.key.trimmed());
        }
        return true;
    }
    case Op::DeleteKey: {
        Section* s = FindSection(op.section);
        if (!s) return false;
        auto it = s->keys.constFind(Fold(op.key));
        if (it == s->keys.constEnd()) return false;
        s->lines.removeAt(it.value());
        s->Reindex(utf8);
        return true;
    }
    case Op::EraseSection: {
        auto it = sectionIdx.constFind(Fold(op.section));
        if (it == sectionIdx.constEnd()) return false;
        sections.removeAt(it.value());
        RebuildSectionIndex();
        return true;
    }
    }
    return false;
}

QByteArray IniFile::Document::Serialize() const {
    QByteArray out;
    if (utf8) out += "\xEF\xBB\xBF";
    for (const Section& s : sections) {
        if (s.hasHeader) out += s.header + eol;
        for (const QByteArray& l : s.lines) out += l + eol;
    }
    return out;
}

bool IniFile::Document::Flush(const std::shared_ptr<Document>& Doc, bool Forced, bool Waits) {
    Document* d = Doc.get();
    d->flushQueued = false;
    for (;;) {
        if (d->pending.isEmpty()) return true;
        if (g_batches > 0 && !Forced) return true;  // written when the batch ends
        // The writer thread does not try again on its own the very changes
        // whose last write failed: on a full disk that only leaves a
        // temporary file behind the caller who was just told of the
        // failure. A new change, a flush asked for or the exit tries them.
        if (!Waits && !Forced && d->FailedWithAll()) return false;
        // A second write of the same text would land after whatever comes
        // next: a change made on disk by someone else once this returned.
        if (d->writesUnderWay == 0 || d->underWayUpTo < d->opsMade) break;
        if (!Waits) return true;
        {
            // The caller's hold of the lock, let go while waiting.
            std::unique_lock<std::mutex> held(Mutex(), std::adopt_lock);
            WriteDone().wait(held, [d] { return d->writesUnderWay == 0; });
            held.release();
        }
        // A write that failed (begun while the disk was full) leaves its
        // changes pending: this flush is asked for now, and tries them
        // again rather than answer with that write's old failure.
    }
    d->Refresh();
    if (d->unreadable) {
        // Writing now would replace a file whose content was never seen.
        qWarning("IniFile: %s cannot be read; not overwriting it", qPrintable(d->path));
        return false;
    }
    const QByteArray text = d->Serialize();
    const quint64 upTo = d->opsMade;
    IniWriteOrder& order = *d->order;
    const quint64 number = ++order.begun;
    QString error;
    bool wrote = false;
    DiskStamp written;
    ++d->writesUnderWay;
    d->underWayUpTo = std::max(d->underWayUpTo, upTo);
    Mutex().unlock();
    {
        QMutexLocker writing(&order.writing);
        // A newer text, with these changes in it, may be on disk already.
        if (order.writtenUpTo.load() < number) {
            error = SafeSaveFile::WriteWhole(d->path, text);
            if (error.isEmpty()) {
                order.writtenUpTo.store(number);
                written = StampOf(d->path);
                wrote = true;
            }
        }
    }
    if (void (*hook)(const QString&) = g_afterWrite.load()) hook(d->path);
    Mutex().lock();
    --d->writesUnderWay;
    WriteDone().notify_all();
    const bool newest = number > order.outcomeOf;
    if (newest) order.outcomeOf = number;
    // On failure the old file stays whole and the changes stay pending: the
    // next save tries again.
    if (!error.isEmpty()) {
        qWarning("IniFile: %s", qPrintable(error));
        if (!newest) return false;
        // Kept by name: a document made anew for the next save of the same
        // file must not tell it again.
        bool first = false;
        if (!FailingFiles().contains(d->path)) {
            FailingFiles().insert(d->path);
            first = true;
        }
        d->writeError = error;
        d->failedUpTo = std::max(d->failedUpTo, upTo);
        if (first && WriteFailureHandler()) WriteFailureHandler()(d->path, error);
        return false;
    }
    if (newest) {
        d->writeError.clear();
        FailingFiles().remove(d->path);
    }
    if (upTo > d->opsWritten) {
        d->pending.remove(0, qsizetype(upTo - d->opsWritten));
        d->opsWritten = upTo;
    }
    // The file is ours as written, unless a newer write followed.
    if (wrote && order.writtenUpTo.load() == number) d->stamp = written;
    return true;
}

bool IniFile::Document::Save(const std::shared_ptr<Document>& Doc) {
    if (!IniOnMainThread()) return Flush(Doc);
    Doc->flushQueued = false;
    if (Doc->pending.isEmpty() || g_batches > 0) return true;  // a batch writes when it ends
    HandToWriter(Doc);
    return Doc->writeError.isEmpty() && !Doc->unreadable;
}

void IniFile::Document::DropIfDone(const std::shared_ptr<Document>& Doc) {
    if (Doc->refs > 0 || Doc->writeQueued || Doc->writesUnderWay > 0 || Docs().value(Doc->path) != Doc) return;
    // Changes whose write failed stay listed until they are written, or
    // the process ends: the next change of the file, a flush, the quit or
    // the exit tries them again, and a full disk may have room by then (the
    // usual store lives for one change, and would otherwise lose it at
    // once). Only a file that cannot be read gives its changes up with its
    // last IniFile (outside a batch, which holds them for its end): writing
    // it would replace content never seen.
    if (Doc->pending.isEmpty() || (g_batches == 0 && Doc->unreadable)) Docs().remove(Doc->path);
}

namespace {

// Changes still pending when the process ends (a quick shut-down that frees
// no objects) are written on the way out. A lock held elsewhere for too long
// is not waited on forever.
void FlushAtExit() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!Mutex().try_lock()) {
        if (std::chrono::steady_clock::now() >= giveUp) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (const auto& d : DocsNow()) IniFile::Document::Flush(d, true);
    Mutex().unlock();
}

}  // namespace

void IniFile::Document::Change(const Op& op) {
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(FlushAtExit); });
    Refresh();
    if (!Apply(op)) return;
    pending.append(op);
    ++opsMade;
    if (flushQueued) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    flushQueued = true;
    const QString key = path;
    // One write for the whole run of changes made before control returns to
    // the event loop.
    QTimer::singleShot(0, app, [key] {
        const Locked lock(Mutex());
        if (const std::shared_ptr<Document> d = Docs().value(key)) {
            if (d->flushQueued) Document::Save(d);
        }
    });
}

// ---------------------------------------------------------------------------

IniFile::IniFile(const QString& fileName) {
    const QString native = PlatformPath::ToNative(fileName);
    const QString identity = FileIdentity(native);
    // No spelling of the name exists yet (ToNative found none): a document
    // of the same name in another case is the same file to be.
    const bool exists = QFileInfo::exists(identity);
    std::shared_ptr<IniWriteOrder> order;
    {
        const Locked lock(Mutex());
        std::shared_ptr<Document> d = Docs().value(identity);
        if (!d && !exists) {
            const QString folded = identity.toCaseFolded();
            for (auto it = Docs().cbegin(); it != Docs().cend() && !d; ++it) {
                if (it.key().toCaseFolded() == folded) d = it.value();
            }
        }
        if (d) {
            ++d->refs;
            FDoc = d;
            FFileName = d->path;
            return;
        }
        std::shared_ptr<IniWriteOrder>& o = Orders()[identity];
        if (!o) o = std::make_shared<IniWriteOrder>();
        order = o;
    }
    FFileName = identity;
    // Read without the lock of all documents (see IniWriteOrder); a document
    // another thread made meanwhile is the one taken.
    auto fresh = std::make_shared<Document>();
    fresh->path = FFileName;
    fresh->order = order;
    {
        QMutexLocker writing(&order->writing);
        fresh->Load();
    }
    const Locked lock(Mutex());
    std::shared_ptr<Document>& d = Docs()[FFileName];
    if (!d) d = fresh;
    ++d->refs;
    FDoc = d;
}

IniFile::~IniFile() {
    const Locked lock(Mutex());
    // The last IniFile of a file whose last write failed with every change
    // in it asks no write of the writer thread, which would leave them (see
    // Flush): they stay listed for a later change, a flush, the quit or the
    // exit. Changes made since the failed write (the disk may have room
    // again) are tried: the document may outlive its last IniFile in the
    // writer's queue, and a new IniFile of the file then takes it up with
    // its old failure.
    if (!(FDoc->refs == 1 && g_batches == 0 && FDoc->FailedWithAll() && IniOnMainThread())) Document::Save(FDoc);
    --FDoc->refs;
    // What waits to be written keeps the document listed (for a batch, the
    // writer thread, a later try or the exit).
    Document::DropIfDone(FDoc);
}

IniFile::WriteBatch::WriteBatch() {
    const Locked lock(Mutex());
    ++g_batches;
}

IniFile::WriteBatch::~WriteBatch() {
    const Locked lock(Mutex());
    if (--g_batches > 0) return;
    for (const auto& d : DocsNow()) {
        Document::Save(d);
        // A file that cannot be written now keeps its changes for a later
        // try, the quit or the exit.
        Document::DropIfDone(d);
    }
}

bool IniFile::SectionExists(const QString& section) const {
    const Locked lock(Mutex());
    FDoc->Refresh();
    return FDoc->FindSection(section) != nullptr;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const {
    const Locked lock(Mutex());
    FDoc->Refresh();
    QByteArray v;
    return FDoc->RawValue(section, key, &v);
}

QStringList IniFile::ReadSections() const {
    const Locked lock(Mutex());
    FDoc->Refresh();
    QStringList out;
    for (int i = 1; i < FDoc->sections.size(); ++i) {
        if (FDoc->sectionIdx.value(FDoc->sections[i].name.toCaseFolded()) == i) out.append(FDoc->sections[i].name);
    }
    return out;
}

QStringList IniFile::ReadSection(const QString& section) const {
    const Locked lock(Mutex());
    FDoc->Refresh();
    const Document::Section* s = FDoc->FindSection(section);
    return s ? s->keyOrder : QStringList();
}

QList<QPair<QString, QString>> IniFile::ReadSectionValues(const QString& section) const {
    const Locked lock(Mutex());
    FDoc->Refresh();
    QList<QPair<QString, QString>> out;
    const Document::Section* s = FDoc->FindSection(section);
    if (!s) return out;
    for (const QString& k : s->keyOrder) {
        const QByteArray& line = s->lines[s->keys.value(k.toCaseFolded())];
        out.append({k, FDoc->Decode(CutValue(ValueOfLine(line, line.indexOf('=')), FDoc->utf8))});
    }
    return out;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const Locked lock(Mutex());
    FDoc->Refresh();
    QByteArray v;
    if (!FDoc->RawValue(section, key, &v)) return def;
    return FDoc->Decode(v);
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    return ParseInteger(ReadString(section, key, QString()), def);
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double IniFile::ReadFloat(const QString& section, const QString& key, double def) const {
    double v;
    return ParseFloat(ReadString(section, key, QString()), &v) ? v : def;
}

QDate IniFile::ReadDate(const QString& section, const QString& key, const QDate& def) const {
    const QString t = ReadString(section, key, QString()).trimmed();
    if (t.isEmpty()) return def;
    QDate d = QDate::fromString(t, QStringLiteral("yyyy-M-d"));
    if (!d.isValid()) d = QDate::fromString(t, Qt::ISODate);
    if (!d.isValid()) d = QLocale::system().toDate(t, QLocale::ShortFormat);
    return d.isValid() ? d : def;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    const Locked lock(Mutex());
    FDoc->Change({Document::Op::Set, OneLine(section), OneLine(key), OneLine(value)});
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::WriteFloat(const QString& section, const QString& key, double value) {
    WriteString(section, key, FormatFloat(value));
}

void IniFile::WriteDate(const QString& section, const QString& key, const QDate& value) {
    WriteString(section, key, value.toString(QStringLiteral("yyyy-M-d")));
}

void IniFile::DeleteKey(const QString& section, const QString& key) {
    const Locked lock(Mutex());
    FDoc->Change({Document::Op::DeleteKey, section, key, {}});
}

void IniFile::EraseSection(const QString& section) {
    const Locked lock(Mutex());
    FDoc->Change({Document::Op::EraseSection, section, {}, {}});
}

QByteArray IniFile::TextWithValues(const QByteArray& Text, const QString& Section,
                                   const QList<QPair<QString, QString>>& Values) {
    Document d;
    d.Parse(Text);
    for (const auto& [key, value] : Values)
        d.Apply(Document::Op{Document::Op::Set, OneLine(Section), OneLine(key), OneLine(value)});
    return d.Serialize();
}

bool IniFile::UpdateFile() {
    const Locked lock(Mutex());
    return Document::Flush(FDoc);
}

QString IniFile::WriteError() const {
    const Locked lock(Mutex());
    return FDoc->writeError;
}

void IniFile::SetWriteFailureHandler(WriteFailure handler) {
    const Locked lock(Mutex());
    WriteFailureHandler() = std::move(handler);
}

void IniFile::SetAfterWriteForTesting(void (*hook)(const QString&)) { g_afterWrite.store(hook); }

bool IniFile::FlushAll() {
    const Locked lock(Mutex());
    bool ok = true;
    for (const auto& d : DocsNow()) ok = Document::Flush(d) && ok;
    return ok;
}

int IniFile::ParseInteger(const QString& text, int def) {
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < t.size() && t[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t[i] == QLatin1Char('0') &&
               (t[i + 1] == QLatin1Char('x') || t[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    if (i >= t.size()) return def;
    quint64 v = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        if (digit < 0) return def;
        v = v * base + digit;
        if (v > 0xFFFFFFFFull) return def;
    }
    if (base == 10) {
        if (negative ? v > 2147483648ull : v > 2147483647ull) return def;
        return negative ? static_cast<int>(-static_cast<qint64>(v)) : static_cast<int>(v);
    }
    const int r = static_cast<int>(static_cast<quint32>(v));
    return negative ? static_cast<int>(0u - static_cast<quint32>(r)) : r;
}

QString IniFile::FormatFloat(double value) { return QLocale::c().toString(value, 'g', 15); }

bool IniFile::ParseFloat(const QString& text, double* value) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    bool ok = false;
    double v = QLocale::c().toDouble(t, &ok);
    if (!ok) v = QLocale::system().toDouble(t, &ok);
    if (ok) *value = v;
    return ok;
}

#pragma once
// The sort keys of library names: the order every library list sorts its
// titles and names in, made once per text and compared without a copy.
#include <QByteArray>
#include <QChar>
#include <QString>
#include <cstdint>
#include <cstring>
#include <memory>

// The library's sort key of a text: the GB18030 bytes with ASCII letters
// folded to capitals where they are whole characters, cut at a zero
// character. Comparing two keys bytewise gives the order of
// UltraCompareText.
QByteArray KvoSortKey(const QString& Text);
// A sort key as compare sees it, without a copy: stored bytes, or the
// characters of a text that is plain ASCII up to its first zero character,
// whose key is those characters with letters folded to capitals. Points
// into the item's text or key: use it before the item changes.
class TKvoKeyView {
public:
    TKvoKeyView() = default;
    TKvoKeyView(const QByteArray& Key) : FBytes(Key.constData()), FSize(Key.size()) {}
    // The key's bytes.
    QByteArray ToByteArray() const;
    friend int KvoCompareKeys(const TKvoKeyView& A, const TKvoKeyView& B);
    friend bool operator==(const TKvoKeyView& A, const TKvoKeyView& B) { return KvoCompareKeys(A, B) == 0; }

private:
    friend class TKvoSortKey;
    const char* FBytes = nullptr;
    const QChar* FChars = nullptr;  // when set, the key ends at a zero character too
    qsizetype FSize = 0;
};
// Compare of two keys: negative, 0 or positive.
int KvoCompareKeys(const TKvoKeyView& A, const TKvoKeyView& B);

// The stored sort key of an item's text. Most texts of a library are plain
// ASCII, whose key is the text itself with letters folded: those store
// nothing, and compare reads their characters. Only a text with another
// character before its first zero keeps its key's bytes, in one block after
// their count: one pointer in the item either way.
class TKvoSortKey {
public:
    void Set(const QString& Text);
    // The key of Text, the text it was set from.
    TKvoKeyView View(const QString& Text) const {
        TKvoKeyView v;
        if (!FKey) {
            v.FChars = Text.constData();
            v.FSize = Text.size();
        } else {
            int32_t size;
            std::memcpy(&size, FKey.get(), sizeof size);
            v.FBytes = FKey.get() + sizeof size;
            v.FSize = size;
        }
        return v;
    }

private:
    std::unique_ptr<char[]> FKey;  // none for a plain text
};
inline int KvoCompareInts(int64_t A, int64_t B) { return A < B ? -1 : (A > B ? 1 : 0); }

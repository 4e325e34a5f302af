#pragma once
// An in-memory dictionary of text keys with text values. Keys stay sorted
// without regard to letter case (ASCII letters folded), and an index of
// buckets by the folded first byte keeps lookups to one small range.
// Keys and values are stored as UTF-8 bytes in one growing area; keys and
// values have no length limit.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

class TTextEngine {
public:
    // Find's answer for "not found, insertion point 0".
    static constexpr int32_t NotFoundAtZero = static_cast<int32_t>(0x80000001u);

    TTextEngine();
    ~TTextEngine();
    TTextEngine(const TTextEngine&) = delete;
    TTextEngine& operator=(const TTextEngine&) = delete;

    QString Name;
    bool IsOpen() const { return FIsOpen; }
    bool Modified() const { return FModified; }

    // A new empty dictionary named Name (room for 256 entries and 32767
    // bytes at first).
    void CreateEmpty(const QString& Name);
    // Closes and creates it empty again under the same name.
    void Clear();
    void Close();

    // Nothing for an empty key; replaces the value of a key present
    // (case ignored), else inserts the key at its sorted place.
    void SetValue(const QString& Key, const QString& Value);
    // The index of the key, with its value; otherwise minus the insertion
    // point (NotFoundAtZero for 0).
    int32_t Find(const QString& Key, QString& Value) const;
    int32_t GetCount() const { return static_cast<int32_t>(FEntries.size()); }
    bool GetKey(int32_t Index, QString& Key) const;
    bool GetValue(int32_t Index, QString& Value) const;

    size_t EntryCapacity() const { return FEntryCapacity; }
    size_t DataCapacity() const { return FData.size(); }
    size_t DataSize() const { return FDataSize; }

private:
    struct Entry {
        size_t offset;
        size_t keyLength;
        size_t valueLength;
    };
    static int Bucket(const QByteArray& key);
    int CompareKey(const QByteArray& key, size_t index) const;
    int32_t FindBytes(const QByteArray& key, size_t* position) const;
    void EnsureSpace(size_t bytes);
    void Append(const QByteArray& key, const QByteArray& value, Entry* entry);

    bool FIsOpen = false;
    bool FModified = false;
    int32_t FBucketStarts[257] = {};
    std::vector<Entry> FEntries;
    size_t FEntryCapacity = 0;
    std::vector<char> FData;
    size_t FDataSize = 0;
};

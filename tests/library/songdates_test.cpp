// The dates of songs (added, last played, downloaded) as the songs file
// stores them: every form a file may hold reads as the general date reader
// reads it, in local time with the zone's daylight-saving rules, and a
// save writes the text a QDateTime of that time writes.
#include "librarytestsupport.h"

#include "foundation/ultraexception.h"
#include "foundation/ultratext.h"

#include <QtEndian>
#include <cstdlib>
#include <ctime>

namespace {

// Puts the C library (and so local QDateTimes) into another time zone for
// the life of the guard.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* Zone) : FHad(qEnvironmentVariableIsSet("TZ")), FOld(qgetenv("TZ")) {
        qputenv("TZ", Zone);
        tzset();
    }
    ~ZoneGuard() {
        if (FHad) qputenv("TZ", FOld);
        else qunsetenv("TZ");
        tzset();
    }

private:
    bool FHad;
    QByteArray FOld;
};

// What the general reader makes of a stored text ("no date" for an empty
// one, the field's default, no date, for one it cannot read).
QDateTime GeneralRead(const QByteArray& Text) {
    const QString t = QString::fromLatin1(Text);
    if (t.trimmed().isEmpty()) return QDateTime();
    try {
        return TUltraText::TextToDateTime(t);
    } catch (const EUltraConvertError&) {
        return QDateTime();
    }
}

QByteArray Stored(const QByteArray& Text) {
    QByteArray r(4, '\0');
    qToLittleEndian<int32_t>(static_cast<int32_t>(Text.size()), r.data());
    return r + Text;
}

// Placeholder date of case I, as a save writes it: unique in the file.
QDate Placeholder(int I) { return QDate(1901 + I, 2, 3); }
QByteArray PlaceholderText(int I) { return QByteArray::number(1901 + I) + "-2-3"; }

}  // namespace

class SongDatesTest : public LibraryFolderTest {
protected:
    // Saves one song per text with the text as its AddTime (written in
    // place of a placeholder date), and loads the library again.
    TKvoMediaManager* LoadSongsWithAddTimes(const QList<QByteArray>& Texts) {
        Manager.reset();
        QDir(LibDir()).removeRecursively();
        {
            TKvoMediaManager* m = NewManager();
            m->LoadLibrary();
            for (int i = 0; i < Texts.size(); ++i) {
                TKvoSongItem* s = m->Songs()->NewSong();
                s->SetTitle(QStringLiteral("Song %1").arg(i));
                s->AddTime = QDateTime(Placeholder(i), QTime(0, 0));
                m->Songs()->AddSong(s);
            }
            m->SaveLibrary(false);
        }
        const QString name = LibDir() + QStringLiteral("AllSongLinks.dat");
        QByteArray data = ReadAll(name);
        for (int i = 0; i < Texts.size(); ++i) {
            const QByteArray from = Stored(PlaceholderText(i));
            const qsizetype at = data.indexOf(from);
            EXPECT_GE(at, 0) << i;
            if (at >= 0) data.replace(at, from.size(), Stored(Texts[i]));
        }
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
        f.close();
        TKvoMediaManager* m = NewManager();
        m->LoadLibrary();
        EXPECT_TRUE(m->DamagedFiles.isEmpty());
        return m;
    }

    // The song made for case I (the list is in title order).
    static const TKvoSongItem* SongOfCase(TKvoMediaManager* M, int I) {
        for (int k = 0; k < M->Songs()->SongCount(); ++k)
            if (M->Songs()->GetSong(k)->Title() == QStringLiteral("Song %1").arg(I)) return M->Songs()->GetSong(k);
        return nullptr;
    }
};

TEST_F(SongDatesTest, EveryStoredFormReadsAsTheGeneralReaderInZonesWithAndWithoutDaylightSaving) {
    const QList<QByteArray> texts{"2006-5-1", "2006-5-12 15:30:00", "2006-05-01 01:02:03", "2006-5-1 7:08",
                                  "2006-5-1 0:00:00", "2006/5/1 7:08:09", " 2006-5-1 ", "1900-1-1",
                                  "2024-2-29 23:59:59", "2023-2-29", "2024-1-1 24:00", "not a date", "2024-13-1",
                                  "20240101", "1900-2-29", "2000-2-29", "2100-2-29 0:0", "1600-2-29 12:00", "2024-4-31",
                                  "2024-12-31 23:59:59", "0000-1-1", "0001-1-1", "9999-12-31", "2024-0-10", "2024-1-0",
                                  "2024-1-1 23:60", "2024-1-1 12:00:60",
                                  // Around the changes of a zone with daylight saving: the last second
                                  // before, the first after, and the hour repeated in autumn.
                                  "2024-3-31 1:59:59", "2024-3-31 3:00:00", "2024-10-27 1:59:59", "2024-10-27 2:30:00",
                                  "2024-10-27 3:00:00"};
    for (const char* zone : {"UTC", "Europe/Berlin", "America/Sao_Paulo"}) {
        SCOPED_TRACE(zone);
        ZoneGuard guard(zone);
        TKvoMediaManager* m = LoadSongsWithAddTimes(texts);
        ASSERT_EQ(m->Songs()->SongCount(), texts.size());
        for (int i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(texts[i].constData());
            const TKvoSongItem* s = SongOfCase(m, i);
            ASSERT_TRUE(s);
            const QDateTime expected = GeneralRead(texts[i]);
            const QDateTime got = s->AddTime;
            EXPECT_EQ(got.isValid(), expected.isValid());
            if (!expected.isValid()) continue;
            EXPECT_EQ(got.timeSpec(), Qt::LocalTime);
            EXPECT_EQ(got.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
            EXPECT_EQ(got.date(), expected.date());
            EXPECT_EQ(got.time(), expected.time());
            EXPECT_TRUE(s->AddTime == expected);
        }

        // Saved again: each date as a QDateTime of it writes itself.
        m->SaveLibrary(false);
        const QByteArray data = ReadAll(LibDir() + QStringLiteral("AllSongLinks.dat"));
        for (int i = 0; i < texts.size(); ++i) {
            const QDateTime expected = GeneralRead(texts[i]);
            if (!expected.isValid()) continue;
            const QByteArray written = TUltraText::DateTimeToText(expected).toLatin1();
            EXPECT_GE(data.indexOf(Stored(written)), 0) << texts[i].constData() << " -> " << written.constData();
        }
    }
}

TEST_F(SongDatesTest, SongTimesTakeAnyQDateTimeAsItsLocalTime) {
    ZoneGuard guard("Europe/Berlin");
    TKvoSongItem song;
    EXPECT_FALSE(song.AddTime.isValid());
    EXPECT_FALSE(QDateTime(song.LastPlayTime).isValid());
    // A time given in UTC is the same instant in local time.
    const QDateTime utc(QDate(2024, 7, 1), QTime(10, 0), Qt::UTC);
    song.AddTime = utc;
    EXPECT_EQ(song.AddTime.ToDateTime().timeSpec(), Qt::LocalTime);
    EXPECT_EQ(song.AddTime.ToDateTime().time(), QTime(12, 0));
    EXPECT_TRUE(song.AddTime == utc);
    const QDateTime now = QDateTime::currentDateTime();
    song.LastPlayTime = now;
    EXPECT_TRUE(song.LastPlayTime == now);
    EXPECT_FALSE(song.LastPlayTime == song.AddTime);
    song.LastPlayTime = QDateTime();
    EXPECT_FALSE(song.LastPlayTime.isValid());
}

TEST_F(SongDatesTest, TheTimeNowIsTheLocalWallClockOfTheZoneInForce) {
    // The fields are read back as local time of the zone: they hold its wall
    // clock, not UTC's or an earlier zone's. The zones follow one another
    // within the same second, so a song added just after a zone change is
    // stamped with the new zone's clock.
    for (const char* zone : {"Europe/Berlin", "Asia/Tokyo", "America/New_York", "UTC", "Europe/Berlin"}) {
        ZoneGuard guard(zone);
        const QDateTime before = QDateTime::currentDateTime();
        const TKvoLocalTime now = TKvoLocalTime::Now();
        const QDateTime after = QDateTime::currentDateTime();
        ASSERT_TRUE(now.isValid()) << zone;
        const QDateTime got = now.ToDateTime();
        EXPECT_LE(before, got) << zone << ": " << qPrintable(got.toString(Qt::ISODateWithMs));
        EXPECT_LE(got, after) << zone << ": " << qPrintable(got.toString(Qt::ISODateWithMs));
    }
}

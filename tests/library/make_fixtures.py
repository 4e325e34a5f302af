#!/usr/bin/env python3
"""Writes the ten files of a library folder by hand from the record tables,
with struct, independently of the program's own writer.

    make_fixtures.py <folder> [--files-v1] [--cuts]

Little-endian 32-bit integers; booleans as 32-bit integers; strings as a
32-bit byte count and GB18030 bytes; dates "yyyy-M-d", date-times
"yyyy-M-d H:mm:ss" (the time left out at midnight); a list node as
version 1, ID, LastID, child count and the children (class name string and
record each), followed by the module part (version 1, index-disabled flag).
"""
import os
import struct
import sys


class Rec(bytes):
    """Bytes that remember their fields: (offset, size, is_text) for every
    integer and for the bytes of every string, kept through concatenation."""

    def __new__(cls, data=b'', fields=()):
        r = super().__new__(cls, data)
        r.fields = list(fields)
        return r

    def __add__(self, other):
        shifted = [(o + len(self), n, t) for o, n, t in getattr(other, 'fields', [])]
        return Rec(bytes(self) + bytes(other), self.fields + shifted)


def i32(v):
    return Rec(struct.pack('<i', v), [(0, 4, False)])


def i64(v):
    return Rec(struct.pack('<q', v), [(0, 8, False)])


def s(text):
    b = text.encode('gb18030')
    return i32(len(b)) + Rec(b, [(0, len(b), True)] if b else [])


def cut_offsets(data):
    """The lengths a cut-file test cuts a file to, so that every field is
    cut both ways a reader can meet it: missing whole (the cut at its first
    byte) and present in part (a cut inside it). Within an integer the byte
    cut at moves on from one integer to the next, so every partial length
    of the counts, ids and string lengths comes up; through the bytes of a
    string, every fourth and the last are cut at (a cut anywhere in them
    leaves the same string short)."""
    cuts = set()
    turn = 0
    for o, n, text in data.fields:
        cuts.add(o)
        if text:
            cuts.update(range(o, o + n, 4))
            cuts.add(o + n - 1)
        else:
            cuts.add(o + 1 + turn % (n - 1))
            turn += 1
    # And the file short of its last byte only.
    cuts.add(len(data) - 1)
    return sorted(cuts)


def node(id_, children=(), index_on=False, last_id=None):
    """The item record: children are (class name, record bytes)."""
    out = i32(1) + i32(id_) + i32(len(children) if last_id is None else last_id) + i32(len(children))
    for name, rec in children:
        out += s(name) + rec
    return out + i32(1) + i32(0 if index_on else 1)


def kids(*recs):
    return list(recs)


def catalog(title, id_, children=(), index_on=False):
    return i32(1) + s(title) + node(id_, children, index_on)


def ref_song(id_, song_id):
    return node(id_) + i32(1) + i32(song_id)


def ref_file(id_, file_id, reserved=0):
    return node(id_) + i32(1) + i32(file_id) + i32(reserved)


def ref_album(id_, album_id):
    return node(id_) + i32(1) + i32(album_id)


def online(downloaded=False, try_url='', url='', time='1900-1-1', mode=0):
    return i32(1 if downloaded else 0) + s(try_url) + s(url) + s(time) + i32(mode) + node(0)


def frame(bitrate=128, rate=44100, stereo=True):
    return i32(1) + i32(bitrate) + i32(rate) + i32(1 if stereo else 0)


def song(id_, song_id, file_id, artist_id, album_id, title, length, type_, is_online, rate, genres,
         cue, cue_start, cue_end, onl, plays, last_play, add_time, key_text, reserved, frm):
    return (i32(1) + i32(song_id) + i32(file_id) + i32(artist_id) + i32(album_id) + s(title) + i32(length)
            + i32(type_) + i32(is_online) + i32(rate) + s(genres) + i32(cue) + i32(cue_start) + i32(cue_end)
            + onl + i32(plays) + s(last_play) + s(add_time) + s(key_text) + s(reserved) + frm + node(id_))


MAFAPE = 41


def files_record(v1=False):
    f1 = (i32(1) + i32(2) + i32(1) + s('/music/专辑/album.ape') + i32(MAFAPE) + i32(3) + i32(30000000)
          + i32(180000) + node(1))
    f2 = (i32(1) + i32(1) + i32(1) + s('/music/专辑/月亮代表我的心.mp3') + i32(0) + i32(1) + i32(5000000)
          + i32(215000) + node(2))
    head = i32(1) if v1 else i32(2) + i64(35000000)
    return head + node(0, [('TKvoFileItem', f1), ('TKvoFileItem', f2)], index_on=True)


def write_all(folder, files_v1=False, cuts=False):
    os.makedirs(folder, exist_ok=True)
    songs = [
        ('TKvoSongItem', song(1, 2, 0, 0, 0, 'Online Song', 0, 0, 1, 6, '', 0, 0, 0,
                              online(True, 'http://127.0.0.1/try.mp3', 'http://127.0.0.1/song.mp3',
                                     '2007-3-4 10:20:30', 1),
                              0, '', '2007-3-4 10:20:30', 'online song', '', frame(64, 22050, False))),
        ('TKvoSongItem', song(2, 3, 2, 1, 1, 'Track 01', 60000, MAFAPE, 0, 10, 'Rock', 1, 1000, 61000,
                              online(), 0, '', '2006-5-1', '', 'reserved', frame(320, 48000, True))),
        ('TKvoSongItem', song(3, 1, 1, 1, 1, '月亮代表我的心', 215000, 0, 0, 8, 'Pop', 0, 0, 0, online(),
                              3, '2006-5-12 15:30:00', '2006-5-1', '月亮', '', frame())),
    ]
    album = (i32(1) + i32(1) + s('叶惠美') + i32(1) + s('Pop') + s('2003-7-31') + i32(0) + s('第四张专辑')
             + s('cover1.jpg')
             + catalog('叶惠美', 1, [('TKvoRefSongItem', ref_song(1, 3)), ('TKvoRefSongItem', ref_song(2, 1))],
                       index_on=True))
    combine = (i32(1) + i32(1) + s('叶惠美') + s('') + s('2003-7-31')
               + catalog('叶惠美', 1, [('TKvoRefSongItem', ref_song(1, 3)), ('TKvoRefSongItem', ref_song(2, 1))]))
    artist = (i32(1) + i32(1) + s('周杰伦') + i32(2)
              + catalog('周杰伦', 1, [('TKvoRefAlbumItem', ref_album(1, 1))], index_on=True))
    folder_item = (i32(1) + i32(1) + s('专辑') + s('/music/专辑')
                   + catalog('专辑', 1, [('TKvoRefFileItem', ref_file(1, 1, 7)), ('TKvoRefFileItem', ref_file(2, 2))],
                             index_on=True))
    genre = i32(1) + catalog('Pop', 1, [('TKvoRefSongItem', ref_song(1, 2)), ('TKvoRefSongItem', ref_song(2, 1))])
    entry = lambda id_, song_id: i32(1) + ref_song(0, song_id) + node(id_)
    playlist = i32(1) + catalog('我的歌单', 1, [('TKvoPlaylistItem', entry(1, 99)),
                                             ('TKvoPlaylistItem', entry(2, 2)),
                                             ('TKvoPlaylistItem', entry(3, 1))])
    fav = i32(1) + i32(50) + i32(1) + catalog('My Favorites', 0, [
        ('TKvoMyFavoriteSongItem', i32(1) + i32(1) + ref_song(0, 1) + node(1))], index_on=True)
    recent = i32(1) + i32(50) + i32(1) + catalog('Recently Played', 0, [
        ('TKvoRecentlyPlayedSongItem', i32(1) + s('2006-5-12 15:30:00') + i32(1) + ref_song(0, 1) + node(1))],
        index_on=True)
    tops = i32(1) + i32(50) + i32(66) + i32(1) + catalog('Top Hits Songs', 0, [
        ('TKvoTopHitsSongItem', i32(1) + i32(3) + s('2006-5-12') + i32(1) + ref_song(0, 1) + node(1))],
        index_on=True)
    topa = i32(1) + i32(50) + i32(66) + i32(1) + catalog('Top Hits Artists', 0, [
        ('TKvoTopHitsArtistItem', i32(1) + i32(1) + i32(3) + s('2006-5-12') + s('周杰伦') + i32(1) + node(1))])
    out = {
        'AllSongLinks.dat': i32(1) + node(0, songs, index_on=True),
        'AllFileLinks.dat': files_record(files_v1),
        'AllDirectoryLinks.dat': i32(1) + node(0, [('TKvoDirectoryItem', folder_item)], index_on=True),
        'AllAlbumLinks.dat': i32(1) + node(0, [('TKvoAlbumItem', album)], index_on=True),
        'AllCombineAlbumLinks.dat': i32(1) + node(0, [('TKvoCombineAlbumItem', combine)]),
        'AllArtistLinks.dat': i32(1) + node(0, [('TKvoArtistItem', artist)], index_on=True),
        'AllGenresLinks.dat': i32(1) + node(0, [('TKvoGenreItems', genre)]),
        'AllMyHabitsLinks.dat': i32(1) + fav + recent + tops + topa,
        'AllPlaylistLinks.dat': i32(1) + node(0, [('TKvoPlaylistItems', playlist)]),
        'MediaLinksSetting.dat': ('[MaxId]\r\nFileId=2\r\nDirectoryId=1\r\nSongId=3\r\nAlbumId=1\r\n'
                                  'ArtistId=1\r\nGenreId=0\r\nCombineAlbumId=1\r\n').encode('ascii'),
    }
    for name, data in out.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
    if cuts:
        # One line per data file: its name and the lengths to cut it to.
        with open(os.path.join(folder, 'cuts.txt'), 'w') as f:
            for name, data in out.items():
                if isinstance(data, Rec):
                    assert sum(n for _, n, _ in data.fields) == len(data), name
                    f.write(' '.join([name] + [str(c) for c in cut_offsets(data)]) + '\n')


if __name__ == '__main__':
    write_all(sys.argv[1], '--files-v1' in sys.argv[2:], '--cuts' in sys.argv[2:])

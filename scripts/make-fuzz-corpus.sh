#!/usr/bin/env bash
# Makes the seed corpus of the fuzz targets in fuzz/corpus/<target>/: small
# real files written by independent tools (lame, eyeD3, mutagen, ffmpeg) and
# by the program's own writers (the records the download tests save), each
# with the fuzz entry's selector byte in front. Run it again when a reader
# learns a new format; the files are checked in and kept small.
# Usage: scripts/make-fuzz-corpus.sh [build folder with the test programs]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
OUT=fuzz/corpus
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
rm -rf "$OUT"
mkdir -p "$OUT/formats" "$OUT/download" "$OUT/foundation"

# seed FILE SELECTOR OUTPUT: the selector byte, then the file.
seed() { { printf "\\x$(printf %02x "$2")"; cat "$1"; } > "$3"; }
# The ID3v2 tag at the start of an MP3 file, without the audio after it.
tag_only() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import sys
d = open(sys.argv[1], "rb").read()
s = d[6:10]
n = (s[0] << 21) | (s[1] << 14) | (s[2] << 7) | s[3]
open(sys.argv[2], "wb").write(d[:10 + n])
PY
}

# ---- formats (selectors: 0 ID3v2, 1 WMA, 2 RealMedia, 3 CUE, 4 M3U, 5 PLS)
ffmpeg -v error -f lavfi -i sine=frequency=440:duration=0.3 -ac 1 -ar 22050 "$TMP/tone.wav"
lame --quiet -b 32 "$TMP/tone.wav" "$TMP/a.mp3"
cp "$TMP/a.mp3" "$TMP/v23.mp3"
eyeD3 --to-v2.3 -t "Song title" -a "Artist" -A "Album" -n 3 -Y 2001 -G Rock \
  -c "a comment" "$TMP/v23.mp3" >/dev/null
tag_only "$TMP/v23.mp3" "$TMP/v23.tag"
seed "$TMP/v23.tag" 0 "$OUT/formats/id3v23-eyed3"
cp "$TMP/a.mp3" "$TMP/v24.mp3"
/usr/bin/python3 - "$TMP/v24.mp3" <<'PY'
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, COMM, TCON, TDRC
t = ID3()
t.add(TIT2(encoding=3, text="七里香"))
t.add(TPE1(encoding=1, text="Artist"))
t.add(TALB(encoding=0, text="Album"))
t.add(TRCK(encoding=3, text="3/12"))
t.add(TCON(encoding=3, text="(17)Rock"))
t.add(TDRC(encoding=3, text="2004"))
t.add(COMM(encoding=3, lang="eng", desc="", text="comment"))
t.save(sys.argv[1], v2_version=4, padding=lambda info: 0)
PY
tag_only "$TMP/v24.mp3" "$TMP/v24.tag"
seed "$TMP/v24.tag" 0 "$OUT/formats/id3v24-mutagen"
# A 2.3 tag whose title frame is compressed (its inflated size, then zlib).
/usr/bin/python3 - "$TMP/zip.tag" <<'PY'
import sys, zlib, struct
text = b"\x00Packed title"
data = struct.pack(">I", len(text)) + zlib.compress(text)
frame = b"TIT2" + struct.pack(">I", len(data)) + b"\x00\x80" + data
n = len(frame)
size = bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])
open(sys.argv[1], "wb").write(b"ID3\x03\x00\x00" + size + frame)
PY
seed "$TMP/zip.tag" 0 "$OUT/formats/id3v23-compressed"
ffmpeg -v error -i "$TMP/tone.wav" -c:a wmav2 -b:a 32k -metadata title="Title" -metadata artist="Artist" \
  -metadata album="Album" "$TMP/a.wma"
head -c 8192 "$TMP/a.wma" > "$TMP/a.wma.head"
seed "$TMP/a.wma.head" 1 "$OUT/formats/wma-ffmpeg"
ffmpeg -v error -i "$TMP/tone.wav" -c:a ac3 -b:a 64k -metadata title="Title" -metadata author="Artist" \
  -f rm "$TMP/a.rm"
head -c 4096 "$TMP/a.rm" > "$TMP/a.rm.head"
seed "$TMP/a.rm.head" 2 "$OUT/formats/rm-ffmpeg"
printf 'PERFORMER "Artist"\r\nTITLE "Album"\r\nFILE "a.mp3" MP3\r\n  TRACK 01 AUDIO\r\n    TITLE "One"\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    TITLE "Two"\r\n    PERFORMER "Other"\r\n    INDEX 00 01:58:70\r\n    INDEX 01 02:00:00\r\n' > "$TMP/a.cue"
seed "$TMP/a.cue" 3 "$OUT/formats/cue"
printf '#EXTM3U\r\n#EXTINF:215,Artist - Song\r\na.mp3\r\nsub\\c.mp3\r\n/abs/d.mp3\r\nfile:///e.mp3\r\nhttp://127.0.0.1/f.mp3\r\n' > "$TMP/a.m3u"
seed "$TMP/a.m3u" 4 "$OUT/formats/m3u"
printf '[playlist]\nNumberOfEntries=2\nFile1=a.mp3\nTitle1=One\nLength1=215\nFile2="sub\\b.wma"\nTitle2=Two\nLength2=-1\nVersion=2\n' > "$TMP/a.pls"
seed "$TMP/a.pls" 5 "$OUT/formats/pls"

# ---- foundation (selectors: 0 INI file, 1 URL, 2 date, 3 HTML text, 4 HTML page)
printf '[General]\r\nName = "Value"\r\nCount=12\r\nOn=1\r\nWhen=2004-5-6\r\nRatio=0.5\r\n\r\n[Other]\r\nkey=a=b\r\n' > "$TMP/a.ini"
seed "$TMP/a.ini" 0 "$OUT/foundation/ini"
printf 'http://user:pw@127.0.0.1:8080/dir/page.php?a=1&b=%%E4%%B8%%83#top' > "$TMP/url"
seed "$TMP/url" 1 "$OUT/foundation/url"
printf '2004-5-6 13:45:07' > "$TMP/date"
seed "$TMP/date" 2 "$OUT/foundation/date"
printf 'a &amp; b &lt;c&gt; &#19971;&#x91CC; &nbsp;' > "$TMP/text"
seed "$TMP/text" 3 "$OUT/foundation/html-text"
printf '<html><head><title>T</title><base href="http://127.0.0.1/a/"></head><body><a href="song.mp3">Song</a> <a href=\x27../b.wma\x27>B</a><img src=x.png><script>var a="<a href=no>";</script></body></html>' > "$TMP/page"
seed "$TMP/page" 4 "$OUT/foundation/html-page"

# ---- download: the records the program writes (job list, resume file, ...)
if [[ -x "$BUILD_DIR/test_download" ]]; then
  ZYN_FUZZ_SEEDS="$TMP/dl" QT_QPA_PLATFORM=offscreen "$BUILD_DIR/test_download" \
    --gtest_filter='FuzzSmoke.*' >/dev/null
  for f in "$TMP"/dl/seed-*; do cp "$f" "$OUT/download/$(basename "$f")"; done
else
  echo "no $BUILD_DIR/test_download: the download seeds were not made" >&2
fi
du -sh "$OUT"

#include "platform/lazylibrary.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lazylib {

namespace {

// What a library file asks the loader for: the libraries it needs and the
// folders it names to find them in, read from the file without loading it.
struct TNeeds {
    std::vector<std::string> Needed;
    std::vector<std::string> Folders;
};

std::string FolderOf(const std::string& Path) {
    const auto slash = Path.rfind('/');
    return slash == std::string::npos ? std::string(".") : Path.substr(0, slash);
}

// The folders of a RUNPATH (or RPATH) entry, $ORIGIN given as the file's own
// folder. Entries with the loader's other tokens are left out: the loader
// still finds what they name, only not ahead of time.
std::vector<std::string> SplitFolders(const std::string& List, const std::string& Origin) {
    std::vector<std::string> folders;
    std::size_t from = 0;
    while (from <= List.size()) {
        std::size_t to = List.find(':', from);
        if (to == std::string::npos) to = List.size();
        std::string folder = List.substr(from, to - from);
        for (const char* token : {"${ORIGIN}", "$ORIGIN"})
            for (std::size_t at = 0; (at = folder.find(token, at)) != std::string::npos; at += Origin.size())
                folder.replace(at, std::strlen(token), Origin);
        if (!folder.empty() && folder.find('$') == std::string::npos) folders.push_back(folder);
        from = to + 1;
    }
    return folders;
}

// Reads the dynamic section of a 64-bit ELF file of this machine's byte
// order (only the few parts of the file that say it); nothing when the file
// is anything else or does not hold together.
TNeeds ReadNeeds(const std::string& Path) {
    TNeeds needs;
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return needs;
    const auto readAt = [fd](void* Into, std::size_t Length, std::size_t Offset) {
        return ::pread(fd, Into, Length, static_cast<off_t>(Offset)) == static_cast<ssize_t>(Length);
    };
    Elf64_Ehdr header{};
    std::vector<Elf64_Phdr> programs;
    const bool ours =
        readAt(&header, sizeof header, 0) && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
        header.e_ident[EI_CLASS] == ELFCLASS64 &&
        header.e_ident[EI_DATA] == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB) &&
        header.e_phentsize == sizeof(Elf64_Phdr) && header.e_phnum > 0 && header.e_phnum < 256;
    if (ours) {
        programs.resize(header.e_phnum);
        if (!readAt(programs.data(), programs.size() * sizeof(Elf64_Phdr), header.e_phoff)) programs.clear();
    }
    // The file offset of an address of the loaded image.
    const auto offsetOf = [&programs](Elf64_Addr Address, std::size_t* Offset) {
        for (const Elf64_Phdr& p : programs)
            if (p.p_type == PT_LOAD && Address >= p.p_vaddr && Address - p.p_vaddr < p.p_filesz) {
                *Offset = p.p_offset + (Address - p.p_vaddr);
                return true;
            }
        return false;
    };
    for (const Elf64_Phdr& p : programs) {
        if (p.p_type != PT_DYNAMIC || p.p_filesz > (1u << 20)) continue;
        std::vector<Elf64_Dyn> entries(p.p_filesz / sizeof(Elf64_Dyn));
        if (!readAt(entries.data(), entries.size() * sizeof(Elf64_Dyn), p.p_offset)) break;
        Elf64_Addr table = 0;
        std::size_t tableSize = 0, tableAt = 0;
        std::vector<std::size_t> needed, paths;
        for (const Elf64_Dyn& d : entries) {
            if (d.d_tag == DT_NULL) break;
            if (d.d_tag == DT_STRTAB) table = d.d_un.d_ptr;
            else if (d.d_tag == DT_STRSZ) tableSize = d.d_un.d_val;
            else if (d.d_tag == DT_NEEDED) needed.push_back(d.d_un.d_val);
            else if (d.d_tag == DT_RUNPATH || d.d_tag == DT_RPATH) paths.push_back(d.d_un.d_val);
        }
        std::string strings(tableSize, '\0');
        if (!table || tableSize > (16u << 20) || !offsetOf(table, &tableAt) ||
            !readAt(strings.data(), tableSize, tableAt))
            break;
        const auto text = [&strings](std::size_t At) {
            return At < strings.size() ? std::string(strings.c_str() + At) : std::string();
        };
        for (std::size_t at : needed)
            if (std::string name = text(at); !name.empty()) needs.Needed.push_back(name);
        for (std::size_t at : paths)
            for (std::string& folder : SplitFolders(text(at), FolderOf(Path))) needs.Folders.push_back(folder);
        break;
    }
    ::close(fd);
    return needs;
}

// The libraries already in the process (their paths and file names) and
// the folders they came from, after those of LD_LIBRARY_PATH: where the
// loader finds the system's libraries.
struct TLoaded {
    std::set<std::string> Names;
    std::vector<std::string> Folders;
};

TLoaded Loaded() {
    TLoaded loaded;
    if (const char* list = std::getenv("LD_LIBRARY_PATH")) loaded.Folders = SplitFolders(list, ".");
    dl_iterate_phdr(
        [](dl_phdr_info* Info, std::size_t, void* Data) {
            auto* found = static_cast<TLoaded*>(Data);
            if (!Info->dlpi_name || Info->dlpi_name[0] != '/') return 0;
            const std::string path = Info->dlpi_name;
            found->Names.insert(path);
            found->Names.insert(path.substr(path.rfind('/') + 1));
            const std::string folder = FolderOf(path);
            bool known = false;
            for (const std::string& f : found->Folders) known = known || f == folder;
            if (!known) found->Folders.push_back(folder);
            return 0;
        },
        &loaded);
    return loaded;
}

bool IsFile(const std::string& Path) {
    struct stat st {};
    return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class TTreeOpener {
public:
    TTreeOpener() : FLoaded(Loaded()) {}

    // Opens what Name needs, deepest first, one library per dlopen, then
    // Name itself unless it is the caller's (Top). Folders are the ones its
    // requester named, searched first as the loader does.
    void Open(const std::string& Name, const std::vector<std::string>& Folders, bool Top) {
        // Already in the process, with all it needs, or done in this walk.
        if (FLoaded.Names.count(Name) || !FLoaded.Names.insert(Name).second) return;
        const std::string path = Find(Name, Folders, true);
        if (path.empty()) return;
        const TNeeds needs = ReadNeeds(path);
        for (const std::string& need : needs.Needed) {
            const std::string local = Find(need, needs.Folders, false);
            Open(local.empty() ? need : local, needs.Folders, false);
        }
        // Kept open for the life of the process, as the library needing it
        // keeps it. One that cannot load on its own is left for the library
        // needing it, which then loads it with the rest.
        if (!Top) dlopen(Name.c_str(), RTLD_NOW | RTLD_LOCAL);
    }

private:
    // The file a name stands for: a path as it is, else the first folder
    // holding it (only the given ones unless Anywhere).
    std::string Find(const std::string& Name, const std::vector<std::string>& Folders, bool Anywhere) const {
        if (Name.find('/') != std::string::npos) return IsFile(Name) ? Name : std::string();
        for (const std::string& folder : Folders)
            if (IsFile(folder + '/' + Name)) return folder + '/' + Name;
        if (Anywhere)
            for (const std::string& folder : FLoaded.Folders)
                if (IsFile(folder + '/' + Name)) return folder + '/' + Name;
        return {};
    }

    TLoaded FLoaded;
};

}  // namespace

bool OpenAll(std::initializer_list<const char*> Sonames, void** Handles, QString* Error) {
    // Each library's tree goes in one library at a time, the ones needed
    // first: a dlopen holds the loader's lock while it maps and relocates
    // everything it brings in, and every thread start in the process (the
    // window's painting helpers among them) waits for that lock. FFmpeg
    // brings in a hundred libraries, which in one dlopen would hold the
    // lock for a tenth of a second, several times that on a busy machine.
    TTreeOpener tree;
    int i = 0;
    for (const char* name : Sonames) {
        tree.Open(name, {}, true);
        Handles[i] = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!Handles[i]) {
            *Error = QString::fromLocal8Bit(dlerror());
            return false;
        }
        ++i;
    }
    return true;
}

void* Find(void* const* Handles, int Count, const char* Name, QString* Error) {
    for (int i = 0; i < Count; ++i)
        if (void* p = dlsym(Handles[i], Name)) return p;
    if (Error->isEmpty()) *Error = QStringLiteral("missing function %1").arg(QLatin1String(Name));
    return nullptr;
}

}  // namespace lazylib

#include "platform/archive/archive.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/app/app.h"
#include "platform/archive/com_abi.h"
#include "platform/archive/library.h"
#include "platform/archive/testing.h"
#include "platform/error.h"
#include "platform/fs/fdio.h"
#include "platform/fs/folder_names.h"
#include "platform/fs/host_files.h"
#include "platform/fs/prefix.h"
#include "platform/fs/temp_files.h"
#include "platform/text/text.h"

namespace plat {

using namespace sevenzip;

namespace {

std::atomic<bool> g_decodeOnCallingThread{true};

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// A file-system failure at `hostPath`, with errno as it is now.
PlatformError WriteError(const std::string& what, const std::string& hostPath) {
    const int err = errno;
    return PlatformError(Errno(what), err, hostPath);
}

// What every object we hand to the library shares during one library call:
// the thread allowed to call back, and the first failure of a callback.
// Callbacks never let an exception into the library's frames; they keep it
// here and answer E_ABORT, and the caller rethrows it once the library has
// returned.
class CallState {
public:
    void Begin() {
        owner_ = std::this_thread::get_id();
        std::lock_guard<std::mutex> lock(m_);
        error_ = nullptr;
        exitSeen_ = false;
        failed_ = false;
    }
    bool OnOwnerThread() const { return std::this_thread::get_id() == owner_; }
    bool Failed() const { return failed_.load(); }
    void Fail(std::exception_ptr e, bool isExit = false) {
        std::lock_guard<std::mutex> lock(m_);
        // The process-exit seam must come out even after another failure.
        if (!error_ || (isExit && !exitSeen_)) {
            error_ = std::move(e);
            exitSeen_ = exitSeen_ || isExit;
        }
        failed_ = true;
    }
    void RethrowIfFailed() {
        std::exception_ptr e;
        {
            std::lock_guard<std::mutex> lock(m_);
            e = std::exchange(error_, nullptr);
            failed_ = false;
        }
        if (e) std::rethrow_exception(e);
    }

private:
    std::thread::id owner_;
    std::mutex m_;
    std::exception_ptr error_;
    bool exitSeen_ = false;
    std::atomic<bool> failed_{false};
};

// Runs the body of a library callback: only on the owner thread, only while
// nothing has failed, and with every exception kept instead of thrown.
template <class Body>
HRESULT Guarded(CallState& state, Body&& body) noexcept {
    if (!state.OnOwnerThread()) {
        state.Fail(std::make_exception_ptr(PlatformError("the 7-Zip library called back on a thread of its own")));
        return E_ABORT;
    }
    if (state.Failed()) return E_ABORT;
    try {
        return body();
    } catch (const PlatformError&) {
        state.Fail(std::current_exception());
    } catch (const std::exception&) {
        state.Fail(std::current_exception());
    } catch (const ProcessExit&) {
        state.Fail(std::current_exception(), true);
    }
    return E_ABORT;
}

template <class T>
HRESULT Hand(T* iface, void** out) {
    iface->AddRef();
    *out = iface;
    return S_OK;
}

// Our objects live inside SevenZipArchive, which outlives every library call
// that uses them; the reference count is kept only for the protocol.
#define DBI_STATIC_REFCOUNT                               \
    ULONG AddRef() noexcept override { return ++refs_; }  \
    ULONG Release() noexcept override { return --refs_; } \
    std::atomic<ULONG> refs_{0};

BSTR MakeBstr(const Library& lib, const std::string& utf8) {
    const std::u32string u32 = Utf8ToUtf32(utf8);
    std::wstring wide(u32.begin(), u32.end());
    BSTR b = lib.sysAllocString(wide.c_str());
    if (!b) throw PlatformError("out of memory for the archive password");
    return b;
}

std::string FromWide(const wchar_t* s) {
    std::u32string u32;
    for (; s && *s; ++s) u32.push_back(static_cast<char32_t>(*s));
    return Utf32ToUtf8(u32);
}

// A property value freed with the library's own VariantClear.
class Prop {
public:
    explicit Prop(const Library& lib) : lib_(lib) { std::memset(&v_, 0, sizeof v_); }
    ~Prop() { lib_.variantClear(&v_); }
    Prop(const Prop&) = delete;
    Prop& operator=(const Prop&) = delete;
    PROPVARIANT* ptr() { return &v_; }
    const PROPVARIANT& v() const { return v_; }

private:
    const Library& lib_;
    PROPVARIANT v_;
};

// ---------------------------------------------------------------------------
// The archive bytes, for the library.
class InStream final : public IInStream {
public:
    InStream(ArchiveSource& src, CallState& state) : src_(src), state_(state) {}

    HRESULT QueryInterface(const GUID& iid, void** out) noexcept override {
        *out = nullptr;
        if (iid == kIidUnknown || iid == kIidSequentialInStream || iid == kIidInStream) return Hand(this, out);
        return E_NOINTERFACE;
    }
    DBI_STATIC_REFCOUNT

    HRESULT Read(void* data, uint32_t size, uint32_t* processed) noexcept override {
        if (processed) *processed = 0;
        return Guarded(state_, [&] {
            const size_t got = src_.Read(data, size);
            if (processed) *processed = static_cast<uint32_t>(got);
            return S_OK;
        });
    }
    HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) noexcept override {
        return Guarded(state_, [&] {
            if (origin > 2) return static_cast<HRESULT>(0x80030001u);  // STG_E_INVALIDFUNCTION
            const uint64_t pos = src_.Seek(offset, static_cast<int>(origin));
            if (newPosition) *newPosition = pos;
            return S_OK;
        });
    }

private:
    ArchiveSource& src_;
    CallState& state_;
};

// ---------------------------------------------------------------------------
// Opening: answers the password question of encrypted headers.
class OpenCallback final : public IArchiveOpenCallback, public ICryptoGetTextPassword {
public:
    OpenCallback(const Library& lib, const std::string& password, CallState& state)
        : lib_(lib), password_(password), state_(state) {}

    HRESULT QueryInterface(const GUID& iid, void** out) noexcept override {
        *out = nullptr;
        if (iid == kIidUnknown || iid == kIidArchiveOpenCallback)
            return Hand(static_cast<IArchiveOpenCallback*>(this), out);
        if (iid == kIidCryptoGetTextPassword) return Hand(static_cast<ICryptoGetTextPassword*>(this), out);
        return E_NOINTERFACE;
    }
    DBI_STATIC_REFCOUNT

    HRESULT SetTotal(const uint64_t*, const uint64_t*) noexcept override {
        return Guarded(state_, [] { return S_OK; });
    }
    HRESULT SetCompleted(const uint64_t*, const uint64_t*) noexcept override {
        return Guarded(state_, [] { return S_OK; });
    }
    HRESULT CryptoGetTextPassword(BSTR* password) noexcept override {
        *password = nullptr;
        return Guarded(state_, [&] {
            *password = MakeBstr(lib_, password_);
            return S_OK;
        });
    }

private:
    const Library& lib_;
    const std::string& password_;
    CallState& state_;
};

// ---------------------------------------------------------------------------
// Extraction target: the folder items go below, walked without following
// links.

// Opens a sub-folder without following a link.
UniqueFd OpenSubFolder(int dirFd, const std::string& name) {
    return UniqueFd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::string Join(const std::string& base, const std::vector<std::string>& names, char delimiter) {
    std::string out = base;
    for (const std::string& n : names) {
        if (out.empty() || out.back() != delimiter) out += delimiter;
        out += n;
    }
    return out;
}

// A folder below the target as this extraction knows it: its names, listed
// when it is first met and kept current as items are written, and the
// sub-folders met so far, by their names on disk.
struct KnownFolder {
    FolderNames names;
    bool listed = false;
    bool swept = false;  // of temporaries no writer holds (one made here has none)
    bool made = false;   // by this extraction: its entries are its items'
    std::unordered_map<std::string, std::unique_ptr<KnownFolder>> subs;

    KnownFolder& Sub(const std::string& name) {
        std::unique_ptr<KnownFolder>& sub = subs[name];
        if (!sub) sub = std::make_unique<KnownFolder>();
        return *sub;
    }
};

constexpr int64_t kFiletimeUnixEpoch = 116444736000000000LL;  // 1970-01-01 in 100 ns since 1601

// ---------------------------------------------------------------------------
// Extraction: places every item and hands the library a stream for it.
class ExtractCallback final : public IArchiveExtractCallback, public ICryptoGetTextPassword {
    friend class TestCallback;

public:
    ExtractCallback(SevenZipArchive& arc, const Library& lib, const std::vector<ArchiveItem>& items,
                    const std::string& password, CallState& state, UniqueFd root, std::string winBase,
                    std::string hostBase, bool createSubFolders)
        : arc_(arc),
          lib_(lib),
          items_(items),
          password_(password),
          state_(state),
          winBase_(std::move(winBase)),
          hostBase_(std::move(hostBase)),
          createSubFolders_(createSubFolders),
          out_(*this) {
        chain_.push_back(Level{"", "", std::move(root), &root_});
    }

    ~ExtractCallback() { DropItemFile(); }

    HRESULT QueryInterface(const GUID& iid, void** out) noexcept override {
        *out = nullptr;
        if (iid == kIidUnknown || iid == kIidProgress || iid == kIidArchiveExtractCallback)
            return Hand(static_cast<IArchiveExtractCallback*>(this), out);
        if (iid == kIidCryptoGetTextPassword) return Hand(static_cast<ICryptoGetTextPassword*>(this), out);
        return E_NOINTERFACE;
    }
    DBI_STATIC_REFCOUNT

    HRESULT SetTotal(uint64_t total) noexcept override {
        return Guarded(state_, [&] {
            total_ = total;
            return S_OK;
        });
    }
    HRESULT SetCompleted(const uint64_t* completed) noexcept override {
        return Guarded(state_, [&] {
            if (completed && arc_.OnProgress)
                arc_.OnProgress(static_cast<int64_t>(*completed), static_cast<int64_t>(total_));
            return S_OK;
        });
    }
    HRESULT GetStream(uint32_t index, ISequentialOutStream** out, int32_t askMode) noexcept override {
        *out = nullptr;
        return Guarded(state_, [&] {
            DropItemFile();
            current_ = index;
            // Items the library only tests or skips are never announced.
            if (askMode != kAskExtract) return S_OK;
            if (index >= items_.size()) throw PlatformError("the 7-Zip library named an unknown item");
            if (Place(index)) {
                out_.AddRef();
                *out = &out_;
            }
            return S_OK;
        });
    }
    HRESULT PrepareOperation(int32_t) noexcept override {
        return Guarded(state_, [] { return S_OK; });
    }
    HRESULT SetOperationResult(int32_t result) noexcept override {
        return Guarded(state_, [&] {
            if (result != kResultOk) {
                DropItemFile();
                throw PlatformError(ResultText(result) + " in archive item " + ItemName());
            }
            Commit();
            return S_OK;
        });
    }
    HRESULT CryptoGetTextPassword(BSTR* password) noexcept override {
        *password = nullptr;
        return Guarded(state_, [&] {
            *password = MakeBstr(lib_, password_);
            return S_OK;
        });
    }

    // Lets go of the file being written: one not committed is removed.
    void DropItemFile() {
        temp_.reset();
        unnamed_.Reset();
        parentFolder_ = nullptr;
    }

private:
    class OutStream final : public ISequentialOutStream {
    public:
        explicit OutStream(ExtractCallback& owner) : owner_(owner) {}
        HRESULT QueryInterface(const GUID& iid, void** out) noexcept override {
            *out = nullptr;
            if (iid == kIidUnknown || iid == kIidSequentialOutStream) return Hand(this, out);
            return E_NOINTERFACE;
        }
        DBI_STATIC_REFCOUNT

        HRESULT Write(const void* data, uint32_t size, uint32_t* processed) noexcept override {
            if (processed) *processed = 0;
            return Guarded(owner_.state_, [&] {
                owner_.WriteData(data, size);
                if (processed) *processed = size;
                return S_OK;
            });
        }

    private:
        ExtractCallback& owner_;
    };

    std::string ItemName() const {
        return current_ < items_.size() ? "\"" + items_[current_].path + "\"" : "#" + std::to_string(current_);
    }

    static std::string ResultText(int32_t r) {
        switch (r) {
        case kResultUnsupportedMethod: return "unsupported compression method";
        case kResultDataError: return "data error (damaged archive or wrong password)";
        case kResultCrcError: return "CRC error (damaged archive or wrong password)";
        case kResultUnavailable: return "data unavailable";
        case kResultUnexpectedEnd: return "unexpected end of archive";
        case kResultDataAfterEnd: return "data after the end";
        case kResultIsNotArc: return "not an archive";
        case kResultHeadersError: return "header error";
        case kResultWrongPassword: return "wrong password";
        default: return "extraction error " + std::to_string(r);
        }
    }

    // One folder of the current item's path, open. chain_[0] is the target
    // folder; each further level is a sub-folder of the one before. The
    // levels stay open from item to item, so that items of one folder reach
    // it without a walk from the target folder.
    struct Level {
        std::string asInItem;  // the folder's name as the item spells it
        std::string onDisk;
        UniqueFd fd;
        KnownFolder* folder;
    };

    // The entry of the level's folder that `name` refers to, "" when none.
    // The folder is listed when first asked; one that cannot be listed
    // still finds the exact name.
    std::string Find(Level& level, const std::string& name) {
        KnownFolder& f = *level.folder;
        if (!f.listed) f.listed = f.names.Read(level.fd.get());
        if (f.listed) return f.names.Find(name);
        struct stat st;
        if (::fstatat(level.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
        if (errno != ENOENT) throw PlatformError(Errno("cannot look at " + name));
        throw PlatformError("cannot list the folder of " + name);
    }

    // A name made in the level's folder.
    static void Made(Level& level, const std::string& name) {
        if (level.folder->listed) level.folder->names.Add(name);
    }

    // Makes the folder `onDisk` of chain_[depth] the next level.
    void Push(size_t depth, const std::string& asInItem, const std::string& onDisk, UniqueFd fd, bool made) {
        KnownFolder& sub = chain_[depth].folder->Sub(onDisk);
        if (made) {
            // A folder made just now holds nothing (what was known of one
            // by that name is gone with it), a dead run's file least of all.
            sub.names = FolderNames();
            sub.subs.clear();
            sub.listed = true;
            sub.swept = true;
            sub.made = true;
        }
        chain_.resize(depth + 1);
        chain_.push_back(Level{asInItem, onDisk, std::move(fd), &sub});
    }

    // Enters the existing folder `onDisk` of chain_[depth] (the level of the
    // item before when it is the same folder); false when it cannot be
    // opened as a folder (a file, or a link).
    bool Enter(size_t depth, const std::string& asInItem, const std::string& onDisk) {
        if (chain_.size() > depth + 1 && chain_[depth + 1].onDisk == onDisk) {
            chain_[depth + 1].asInItem = asInItem;
            return true;
        }
        UniqueFd fd = OpenSubFolder(chain_[depth].fd.get(), onDisk);
        if (!fd.valid()) return false;
        Push(depth, asInItem, onDisk, std::move(fd), false);
        return true;
    }

    // The item's path below the target folder as it is or would be: existing
    // components as spelled on disk (matched without regard to case), the
    // rest as in the item. Its first `folders` components are entered as far
    // as they exist; returns how many were. `found`: every component exists.
    // `alone`: no other item reaches the item's path, so a folder made here
    // holds nothing of its name.
    size_t Resolve(const std::vector<std::string>& parts, size_t folders, bool alone, std::vector<std::string>& names,
                   bool& found) {
        names.clear();
        size_t depth = 0, existing = 0;
        bool reachable = true;
        for (size_t i = 0; i < parts.size(); ++i) {
            std::string onDisk;
            if (reachable) {
                if (i < folders && chain_.size() > i + 1 && chain_[i + 1].asInItem == parts[i])
                    onDisk = chain_[i + 1].onDisk;
                else if (!(i >= folders && alone && chain_[i].folder->made)) onDisk = Find(chain_[i], parts[i]);
            }
            if (onDisk.empty()) {
                reachable = false;
                names.push_back(parts[i]);
                continue;
            }
            names.push_back(onDisk);
            ++existing;
            if (i >= folders) continue;
            if (Enter(i, parts[i], onDisk)) depth = i + 1;
            else reachable = false;  // not a folder: the writing step reports it
        }
        found = existing == parts.size();
        return depth;
    }

    // Items of other paths that reach one entry (names changed for Windows,
    // or ones differing in case only) are said: each further spelling of a
    // folder once (not again for the folders below it that are spelled
    // alike), and every file that replaces another item's file. `names`: the
    // item's path as it is written, `spelled`: as the item spells it.
    void SayShared(const std::vector<std::string>& names, const std::vector<std::string>& spelled, bool isDir) {
        std::string at, as;
        for (size_t i = 0; i < names.size(); ++i) {
            at += '\\';
            at += names[i];
            if (!as.empty()) as += '/';
            as += spelled[i];
            const auto [it, first] = reachedBy_.emplace(at, as);
            if (first || it->second == as) continue;
            if (isDir || i + 1 < names.size()) {
                const size_t slash = it->second.rfind('/');
                const std::string_view earlierName =
                    std::string_view(it->second).substr(slash == std::string::npos ? 0 : slash + 1);
                if (earlierName != spelled[i] && sharedFolders_.insert(as).second)
                    OutputDebugString("Archive items \"" + it->second + "\" and \"" + as + "\" go into one folder \"" +
                                      winBase_ + at + "\"");
            } else {
                OutputDebugString("Archive item \"" + as + "\" replaces \"" + it->second +
                                  "\": both are written as \"" + winBase_ + at + "\"");
                it->second = as;
            }
        }
    }

    // Where items can meet, worked out once from the whole item list: the
    // paths the items reach, by their components without regard to case (as
    // Find matches them), each with how many items reach it and whether
    // under more than one spelling. An item that meets no other is neither
    // said nor looked up and noted in a folder made here.
    struct ReachedPath {
        uint32_t items = 0;      // whose path is or goes through it
        uint32_t firstItem = 0;  // the spelling the later ones are held against
        uint32_t parent = 0;
        bool spellings = false;  // more than one
    };
    struct ItemPath {
        std::vector<std::string> parts, spelled;
        uint32_t reached = 0;
    };

    void MapItemPaths() {
        itemPaths_.resize(items_.size());
        reached_.resize(1);
        reached_.reserve(items_.size() + 1);
        // A path by its folder's number and its last component as Find matches it.
        std::unordered_map<std::string, uint32_t> byName;
        byName.reserve(items_.size());
        std::string key;
        for (uint32_t n = 0; n < items_.size(); ++n) {
            ItemPath& path = itemPaths_[n];
            if (!SplitArchiveItemPath(items_[n].path, path.parts, &path.spelled)) {
                path.parts.clear();  // refused when it is placed
                continue;
            }
            uint32_t at = 0;
            for (size_t i = 0; i < path.parts.size(); ++i) {
                key.assign(reinterpret_cast<const char*>(&at), sizeof at);
                key += NoCaseKey(path.parts[i]);
                const auto [it, added] = byName.try_emplace(key, static_cast<uint32_t>(reached_.size()));
                const uint32_t next = it->second;
                if (added) {
                    reached_.emplace_back();
                    reached_.back().firstItem = n;
                    reached_.back().parent = at;
                } else if (!reached_[next].spellings) {
                    const std::vector<std::string>& first = itemPaths_[reached_[next].firstItem].spelled;
                    reached_[next].spellings =
                        !std::equal(path.spelled.begin(), path.spelled.begin() + i + 1, first.begin());
                }
                ++reached_[next].items;
                at = next;
            }
            path.reached = at;
        }
    }

    // Whether the item reaches its path under a spelling another item reaches
    // it (or a folder above) differently.
    bool MayMeet(uint32_t index) const {
        for (uint32_t at = itemPaths_[index].reached; at != 0; at = reached_[at].parent)
            if (reached_[at].spellings) return true;
        return false;
    }

    // Prepares item `index` and tells whether it takes data.
    bool Place(uint32_t index) {
        const ArchiveItem& item = items_[index];
        if (itemPaths_.size() != items_.size()) MapItemPaths();
        std::vector<std::string> parts = std::move(itemPaths_[index].parts);
        std::vector<std::string> spelled = std::move(itemPaths_[index].spelled);
        if (parts.empty() && !SplitArchiveItemPath(item.path, parts, &spelled))
            throw PlatformError("unsafe archive item path " + ItemName());
        if (item.isSymlink) throw PlatformError("archive item " + ItemName() + " is a symbolic link");
        // A deletion marker of a differential archive: nothing is deleted,
        // nothing written.
        if (item.isAnti) return false;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (parts[i] != spelled[i] && renamed_.insert(spelled[i]).second)
                OutputDebugString("Archive item name \"" + spelled[i] + "\" written as \"" + parts[i] + "\"");
        }

        const size_t folders = item.isDir ? parts.size() : parts.size() - 1;
        std::vector<std::string> names;
        bool found = false;
        const bool alone = reached_[itemPaths_[index].reached].items == 1;
        const size_t entered = Resolve(parts, folders, alone, names, found);
        itemHost_ = Join(hostBase_, names, '/');
        if (arc_.OnExtract) {
            ItemTarget target;
            target.windowsPath = Join(winBase_, names, '\\');
            target.hostPath = itemHost_;
            target.exists = found;
            if (!arc_.OnExtract(index, target)) return false;
        }
        if (MayMeet(index)) SayShared(names, spelled, item.isDir);

        // The missing folders, made (when allowed) and entered.
        for (size_t i = entered; i < folders; ++i) {
            chain_.resize(i + 1);
            std::string onDisk = Find(chain_[i], parts[i]);
            bool made = false;
            if (onDisk.empty()) {
                if (!createSubFolders_) throw PlatformError("missing folder for archive item " + ItemName());
                made = ::mkdirat(chain_[i].fd.get(), parts[i].c_str(), 0777) == 0;
                if (!made && errno != EEXIST)
                    throw WriteError("cannot create folder for archive item " + ItemName(), itemHost_);
                onDisk = parts[i];
                Made(chain_[i], onDisk);
            }
            UniqueFd fd = OpenSubFolder(chain_[i].fd.get(), onDisk);
            if (!fd.valid())
                throw WriteError(
                    "cannot open folder \"" + onDisk + "\" (not a folder, or a link) for archive item " + ItemName(),
                    itemHost_);
            Push(i, parts[i], onDisk, std::move(fd), made);
        }
        if (item.isDir) return false;

        Level& parent = chain_[folders];
        unnoted_ = alone && parent.folder->made;
        std::string name = unnoted_ ? std::string() : Find(parent, parts.back());
        bool exists = !name.empty();
        if (!exists) name = parts.back();
        struct stat st;
        if (exists && ::fstatat(parent.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            throw PlatformError("a folder is in the way of archive item " + ItemName());

        if (!parent.folder->swept) {
            for (const std::string& gone : SweepDeadTempFilesOnce(parent.fd.get()))
                if (parent.folder->listed) parent.folder->names.Remove(gone);
            parent.folder->swept = true;
        }
        AtomicFileWrite::Options options;
        options.folderSwept = true;
        if (item.hasMTime) {
            const int64_t t = item.mtimeFiletime - kFiletimeUnixEpoch;
            int64_t sec = t / 10000000, rem = t % 10000000;
            if (rem < 0) sec -= 1, rem += 10000000;
            options.modified = timespec{static_cast<time_t>(sec), static_cast<long>(rem * 100)};
        }
        parentFolder_ = parent.folder;
        if (!exists) {
            // Nothing of that name to keep until the item is whole: an
            // unnamed file, linked in under the name once it is, and gone
            // with the process whenever that ends first.
            unnamed_.Reset(::openat(parent.fd.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
            if (unnamed_.valid()) {
                folderFd_ = parent.fd.get();
                modified_ = options.modified;
                final_ = std::move(name);
                return true;
            }
            // A file system without unnamed files: a named temporary.
        }
        temp_.emplace(parent.fd.get(), name, std::move(options));
        if (!temp_->valid()) {
            const int e = errno;
            temp_.reset();
            errno = e;
            throw WriteError("cannot create a file for archive item " + ItemName(), itemHost_);
        }
        final_ = std::move(name);
        return true;
    }

    void WriteData(const void* data, uint32_t size) {
        const int fd = unnamed_.valid() ? unnamed_.get() : temp_ && temp_->valid() ? temp_->fd() : -1;
        if (fd < 0) throw PlatformError("the 7-Zip library wrote without a file");
        if (!WriteAll(fd, data, size)) throw WriteError("cannot write archive item " + ItemName(), itemHost_);
    }

    // The unnamed file linked in under its name; false (errno set) when it
    // cannot be.
    bool LinkUnnamed() {
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed_.get());
        if (::linkat(AT_FDCWD, self.c_str(), folderFd_, final_.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != ENOENT) return false;
        // Without /proc: by the descriptor itself.
        return ::linkat(unnamed_.get(), "", folderFd_, final_.c_str(), AT_EMPTY_PATH) == 0;
    }

    // Something took the name while the item was written: it is replaced,
    // as a named temporary's rename would, by a copy through one.
    bool ReplaceWithUnnamed() {
        AtomicFileWrite::Options options;
        options.folderSwept = true;
        options.modified = modified_;
        temp_.emplace(folderFd_, final_, std::move(options));
        if (!temp_->valid() || ::lseek(unnamed_.get(), 0, SEEK_SET) != 0) return false;
        char buf[1 << 16];
        for (;;) {
            const ssize_t n = ::read(unnamed_.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            if (!WriteAll(temp_->fd(), buf, static_cast<size_t>(n))) return false;
        }
        unnamed_.Reset();
        return true;
    }

    void CommitUnnamed() {
        if (modified_) {
            const struct timespec times[2] = {{0, UTIME_OMIT}, *modified_};
            ::futimens(unnamed_.get(), times);  // a date that cannot be set is not worth failing over
        }
        if (!LinkUnnamed()) {
            const int e = errno;
            if (e == EEXIST && ReplaceWithUnnamed()) return;  // the named temporary is committed next
            DropItemFile();
            errno = e;
            throw WriteError("cannot put archive item " + ItemName() + " in place", itemHost_);
        }
        if (!unnamed_.Close()) {
            const int e = errno;
            ::unlinkat(folderFd_, final_.c_str(), 0);
            DropItemFile();
            errno = e;
            throw WriteError("cannot write archive item " + ItemName(), itemHost_);
        }
    }

    void Commit() {
        if (unnamed_.valid()) {
            CommitUnnamed();
            if (!temp_) {
                if (parentFolder_->listed && !unnoted_) parentFolder_->names.Add(final_);
                DropItemFile();
                return;
            }
        }
        if (!temp_) return;
        if (!temp_->Commit()) {
            const int e = errno;
            const bool placing = temp_->FailedAt() == AtomicFileWrite::Step::Rename;
            DropItemFile();
            errno = e;
            throw WriteError(placing ? "cannot put archive item " + ItemName() + " in place"
                                     : "cannot write archive item " + ItemName(),
                             itemHost_);
        }
        if (parentFolder_->listed && !unnoted_) parentFolder_->names.Add(final_);
        DropItemFile();
    }

    SevenZipArchive& arc_;
    const Library& lib_;
    const std::vector<ArchiveItem>& items_;
    const std::string& password_;
    CallState& state_;
    std::string winBase_;
    std::string hostBase_;
    std::string itemHost_;  // the item being placed, for a failure's path
    bool createSubFolders_;
    OutStream out_;
    uint64_t total_ = 0;
    uint32_t current_ = 0;
    KnownFolder root_;
    std::vector<Level> chain_;
    // Names changed for Windows and already said, as the items spell them.
    std::unordered_set<std::string> renamed_;
    // The entries reached so far (their paths below the target folder as
    // written, each "\" + name) -> the path of the item, or the folder path
    // of the items, that last reached it, as spelled; the folders' further
    // spellings already said.
    std::unordered_map<std::string, std::string> reachedBy_;
    std::unordered_set<std::string> sharedFolders_;
    std::vector<ReachedPath> reached_;  // [0]: the target folder
    std::vector<ItemPath> itemPaths_;   // each item's until it is placed
    // The file being written reaches a name no other item does, in a folder
    // made here: the folder's names never need it.
    bool unnoted_ = false;
    // The file being written: its folder (a level of chain_, which keeps it
    // open), its temporary file and final name.
    KnownFolder* parentFolder_ = nullptr;
    std::optional<AtomicFileWrite> temp_;
    std::string final_;
    // A file whose name was free: written unnamed in the folder open at
    // folderFd_, its modification time set before it gets its name.
    UniqueFd unnamed_;
    int folderFd_ = -1;
    std::optional<timespec> modified_;
};

// ---------------------------------------------------------------------------
// Testing: the library decodes and checks the items itself; nothing is written.
class TestCallback final : public IArchiveExtractCallback, public ICryptoGetTextPassword {
public:
    TestCallback(const Library& lib, const std::vector<ArchiveItem>& items, const std::string& password,
                 CallState& state)
        : lib_(lib), items_(items), password_(password), state_(state) {}

    HRESULT QueryInterface(const GUID& iid, void** out) noexcept override {
        *out = nullptr;
        if (iid == kIidUnknown || iid == kIidProgress || iid == kIidArchiveExtractCallback)
            return Hand(static_cast<IArchiveExtractCallback*>(this), out);
        if (iid == kIidCryptoGetTextPassword) return Hand(static_cast<ICryptoGetTextPassword*>(this), out);
        return E_NOINTERFACE;
    }
    DBI_STATIC_REFCOUNT

    HRESULT SetTotal(uint64_t) noexcept override {
        return Guarded(state_, [] { return S_OK; });
    }
    HRESULT SetCompleted(const uint64_t*) noexcept override {
        return Guarded(state_, [] { return S_OK; });
    }
    HRESULT GetStream(uint32_t index, ISequentialOutStream** out, int32_t) noexcept override {
        *out = nullptr;
        return Guarded(state_, [&] {
            current_ = index;
            return S_OK;
        });
    }
    HRESULT PrepareOperation(int32_t) noexcept override {
        return Guarded(state_, [] { return S_OK; });
    }
    HRESULT SetOperationResult(int32_t result) noexcept override {
        return Guarded(state_, [&] {
            if (result != kResultOk) {
                const std::string name =
                    current_ < items_.size() ? "\"" + items_[current_].path + "\"" : "#" + std::to_string(current_);
                throw PlatformError(ExtractCallback::ResultText(result) + " in archive item " + name);
            }
            return S_OK;
        });
    }
    HRESULT CryptoGetTextPassword(BSTR* password) noexcept override {
        *password = nullptr;
        return Guarded(state_, [&] {
            *password = MakeBstr(lib_, password_);
            return S_OK;
        });
    }

private:
    const Library& lib_;
    const std::vector<ArchiveItem>& items_;
    const std::string& password_;
    CallState& state_;
    uint32_t current_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------

size_t FdArchiveSource::Read(void* buf, size_t n) {
    for (;;) {
        const ssize_t got = ::read(fd_, buf, n);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) throw PlatformError(Errno("cannot read the archive"));
    }
}

uint64_t FdArchiveSource::Seek(int64_t offset, int origin) {
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    const off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (pos < 0) throw PlatformError(Errno("cannot seek in the archive"));
    return static_cast<uint64_t>(pos);
}

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The longest name of a folder entry the host takes, in bytes.
constexpr size_t kMaxNameBytes = NAME_MAX;

// The part before the first dot, trailing blanks left out, is a device name
// of Windows: CON, PRN, AUX, NUL, or COM and LPT with a digit 1-9 or a
// superscript one, two or three.
bool IsReservedDeviceName(std::string_view name) {
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    if (stem.size() < 3 || stem.size() > 5) return false;  // "CON" to "COM" + a two-byte digit
    const std::string upper = UpperCaseAscii(stem);
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
    if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) return false;
    const std::string_view number = std::string_view(upper).substr(3);
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

// Where `s` may be cut at `limit` bytes or less without splitting a
// character.
size_t CharBoundaryAtOrBefore(std::string_view s, size_t limit) {
    if (limit >= s.size()) return s.size();
    while (limit > 0 && (static_cast<unsigned char>(s[limit]) & 0xC0) == 0x80) --limit;
    return limit;
}

// Cuts a name longer than the host takes to fit, between two characters:
// the part before the extension (from the last dot) when it keeps at least a
// character that way, else the end of the name.
void Shorten(std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && name.size() - dot < kMaxNameBytes) {
        const size_t keep = CharBoundaryAtOrBefore(name, kMaxNameBytes - (name.size() - dot));
        if (keep > 0) {
            name.erase(keep, dot - keep);
            return;
        }
    }
    name.resize(CharBoundaryAtOrBefore(name, kMaxNameBytes));
}

}  // namespace

std::string WindowsItemName(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '<':
        case '>':
        case ':':
        case '"':
        case '|':
        case '?':
        case '*': c = '_'; break;
        default:
            if (u >= 0x01 && u <= 0x1F) c = '_';
        }
    }
    // A cut can leave a trailing blank or a device name, and the "_" in
    // front can make the name too long again: the steps repeat until none
    // changes it (the "_" comes once at most, so the name is cut twice at
    // most).
    for (;;) {
        while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
        if (out.empty()) out = "_";
        if (IsReservedDeviceName(out)) out.insert(out.begin(), '_');
        if (out.size() <= kMaxNameBytes) return out;
        Shorten(out);
    }
}

bool SplitArchiveItemPath(std::string_view path, std::vector<std::string>& parts, std::vector<std::string>* spelled) {
    parts.clear();
    if (spelled) spelled->clear();
    if (path.empty() || IsSeparator(path.front())) return false;
    if (path.size() >= 3 && IsAsciiLetter(path[0]) && path[1] == ':' && IsSeparator(path[2])) return false;
    if (path.find('\0') != std::string_view::npos) return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") return false;
        if (!part.empty() && part != ".") {
            parts.push_back(WindowsItemName(part));
            if (spelled) spelled->emplace_back(part);
        }
        start = end + 1;
    }
    return !parts.empty();
}

namespace sevenzip {
void SetDecodeOnCallingThread(bool on) { g_decodeOnCallingThread = on; }
}  // namespace sevenzip

#undef DBI_STATIC_REFCOUNT

struct SevenZipArchive::Impl {
    Impl(const Library& l, ArchiveSource& src, const std::string& password)
        : lib(l), in(src, state), openCallback(l, password, state) {}
    ~Impl() {
        if (handler) {
            if (open) handler->Close();
            handler->Release();
        }
    }
    const Library& lib;
    CallState state;
    InStream in;
    // Lives as long as the handler, which may keep what Open was given.
    OpenCallback openCallback;
    IInArchive* handler = nullptr;
    bool open = false;
};

SevenZipArchive::SevenZipArchive(ArchiveSource& source) : SevenZipArchive(source, LoadLibrary()) {}

SevenZipArchive::SevenZipArchive(ArchiveSource& source, const std::string& libraryHostPath)
    : SevenZipArchive(source, LoadLibraryAt(libraryHostPath)) {}

SevenZipArchive::SevenZipArchive(ArchiveSource& source, const Library& lib) {
    impl_ = std::make_unique<Impl>(lib, source, password_);
    void* obj = nullptr;
    const HRESULT hr = lib.createObject(&kClsid7z, &kIidInArchive, &obj);
    if (hr != S_OK || !obj) throw PlatformError("the 7-Zip library cannot make a 7z handler (" + lib.path + ")");
    impl_->handler = static_cast<IInArchive*>(obj);
}

SevenZipArchive::~SevenZipArchive() = default;

const std::string& SevenZipArchive::LibraryPath() const { return impl_->lib.path; }

void SevenZipArchive::ListFiles() {
    Impl& im = *impl_;
    if (im.open) {
        im.handler->Close();
        im.open = false;
    }
    items_.clear();
    im.state.Begin();

    // Decode on this thread: "mtf" alone leaves callbacks on library threads,
    // "mt" alone leaves the stream reads there; together they keep all here.
    if (g_decodeOnCallingThread) {
        void* sp = nullptr;
        if (im.handler->QueryInterface(kIidSetProperties, &sp) != S_OK || !sp)
            throw PlatformError("the 7z handler takes no properties");
        auto* props = static_cast<ISetProperties*>(sp);
        const wchar_t* names[2] = {L"mtf", L"mt"};
        PROPVARIANT values[2];
        std::memset(values, 0, sizeof values);
        values[0].vt = VT_BOOL;
        values[0].boolVal = 0;
        values[1].vt = VT_UI4;
        values[1].ulVal = 1;
        const HRESULT hr = props->SetProperties(names, values, 2);
        props->Release();
        if (hr != S_OK) throw PlatformError("the 7z handler refuses single-threaded decoding");
    }

    im.in.Seek(0, 0, nullptr);
    im.state.RethrowIfFailed();
    const HRESULT hr = im.handler->Open(&im.in, nullptr, &im.openCallback);
    if (hr == S_OK) im.open = true;
    im.state.RethrowIfFailed();
    if (hr != S_OK)
        throw PlatformError(hr == S_FALSE ? "not a readable 7z archive (damaged, truncated, or a wrong password)"
                                          : "cannot open the 7z archive (error " + std::to_string(hr) + ")");

    uint32_t count = 0;
    if (im.handler->GetNumberOfItems(&count) != S_OK) throw PlatformError("cannot count the archive's items");
    items_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        ArchiveItem item;
        {
            Prop p(im.lib);
            if (im.handler->GetProperty(i, kpidPath, p.ptr()) == S_OK && p.v().vt == VT_BSTR)
                item.path = FromWide(p.v().bstrVal);
        }
        {
            Prop p(im.lib);
            if (im.handler->GetProperty(i, kpidIsDir, p.ptr()) == S_OK && p.v().vt == VT_BOOL)
                item.isDir = p.v().boolVal != 0;
        }
        {
            Prop p(im.lib);
            if (im.handler->GetProperty(i, kpidIsAnti, p.ptr()) == S_OK && p.v().vt == VT_BOOL)
                item.isAnti = p.v().boolVal != 0;
        }
        {
            Prop p(im.lib);
            if (im.handler->GetProperty(i, kpidSize, p.ptr()) == S_OK) {
                if (p.v().vt == VT_UI8) item.size = p.v().uhVal;
                else if (p.v().vt == VT_UI4) item.size = p.v().ulVal;
            }
        }
        {
            Prop p(im.lib);
            if (im.handler->GetProperty(i, kpidAttrib, p.ptr()) == S_OK && p.v().vt == VT_UI4) {
                item.attributes = p.v().ulVal;
                item.isSymlink = (item.attributes & 0x8000u) && ((item.attributes >> 16) & 0xF000u) == 0xA000u;
            }
        }
        {
            Prop p(im.lib);
            if (im.handler->GetProperty(i, kpidMTime, p.ptr()) == S_OK && p.v().vt == VT_FILETIME) {
                item.hasMTime = true;
                item.mtimeFiletime =
                    static_cast<int64_t>((static_cast<uint64_t>(p.v().filetime.high) << 32) | p.v().filetime.low);
            }
        }
        items_.push_back(std::move(item));
    }
}

void SevenZipArchive::ExtractAll(std::string_view targetFolder, bool createSubFolders) {
    Impl& im = *impl_;
    if (!im.open) throw PlatformError("the archive's items were not listed");

    const Prefix& prefix = Prefix::Current();
    const std::string host = prefix.ToHost(targetFolder);
    if (host.empty()) throw PlatformError("target folder outside every drive: " + std::string(targetFolder));
    if (createSubFolders && !prefix.ForceDirectories(targetFolder))
        throw PlatformError("cannot create the target folder " + std::string(targetFolder));
    UniqueFd root(::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) throw WriteError("cannot open the target folder " + std::string(targetFolder), host);

    std::string base(targetFolder);
    while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();

    im.state.Begin();
    HRESULT hr;
    {
        ExtractCallback cb(*this, im.lib, items_, password_, im.state, std::move(root), base, host, createSubFolders);
        hr = im.handler->Extract(nullptr, 0xFFFFFFFFu, 0, &cb);
    }
    im.state.RethrowIfFailed();
    if (hr != S_OK) throw PlatformError("the 7-Zip library failed to extract (error " + std::to_string(hr) + ")");
}

void SevenZipArchive::TestItem(uint32_t index) {
    Impl& im = *impl_;
    if (!im.open) throw PlatformError("the archive's items were not listed");
    if (index >= items_.size()) throw PlatformError("no archive item #" + std::to_string(index));
    im.state.Begin();
    HRESULT hr;
    {
        TestCallback cb(im.lib, items_, password_, im.state);
        hr = im.handler->Extract(&index, 1, 1, &cb);
    }
    im.state.RethrowIfFailed();
    if (hr != S_OK) throw PlatformError("the 7-Zip library failed to test (error " + std::to_string(hr) + ")");
}

}  // namespace plat

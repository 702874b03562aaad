// Resources of the executable written out to files, with progress.
//
// Choices made here:
// - Byte counts are 64-bit; every write is finished or the whole extraction
//   fails: the partial file is deleted and the result is 0. A resource that
//   reads shorter than its recorded size fails the same way.
// - The target is created anew (exclusively, no link followed): a link at the
//   target's name is never written through.
// - Refresh cadence: by time, not by block (a refresh after every 32 KB
//   block cost about a quarter of a large copy's time): the bars, the shared
//   blocks and the pump move when the pacing interval has passed, and the
//   final refresh with the commit always runs.
#include <cerrno>

#include "platform/fs/fdio.h"
#include "engine/message_pacing.h"
#include "engine/myfileop.h"
#include "platform/app/app.h"
#include "platform/error.h"
#include "platform/fs/host_files.h"
#include "platform/fs/prefix.h"
#include "platform/fs/winpath.h"
#include "platform/resources/resources.h"
#include "platform/ui/progress.h"

namespace {

const plat::ResourceFile& ModuleOf(const plat::ResourceFile* module) {
    return module ? *module : plat::ResourceFile::Self();
}

// The created target until the extraction is complete; removed otherwise,
// also when the pump unwinds through the copy.
class PartialTarget {
public:
    PartialTarget(plat::UniqueFd fd, std::string host) : fd_(std::move(fd)), host_(std::move(host)) {}
    ~PartialTarget() {
        fd_.Reset();
        if (!done_) plat::RemoveHostFile(host_);
    }
    PartialTarget(const PartialTarget&) = delete;
    PartialTarget& operator=(const PartialTarget&) = delete;
    int fd() const { return fd_.get(); }
    bool Finish() {
        done_ = fd_.Close();
        return done_;
    }

private:
    plat::UniqueFd fd_;
    std::string host_;
    bool done_ = false;
};

// Deletes an existing target as the platform's DeleteFile would after its
// read-only flag was cleared. False when something is still there, errno
// saying why (EISDIR for a folder).
bool RemoveExistingTarget(const std::string& host) {
    const plat::EntryInfo info = plat::HostEntryInfo(host);
    if (!info.Exists()) return true;
    if (info.IsFolder()) {
        errno = EISDIR;
        return false;
    }
    if (info.IsFile()) plat::MakeOwnerWritable(host);
    if (plat::RemoveHostFile(host)) return true;
    const int err = errno;
    if (!plat::HostEntryInfo(host).Exists()) return true;
    errno = err;
    return false;
}

}  // namespace

int64_t MyFileOp::GetResourceSize(const plat::ResourceFile* module, const std::string& name) {
    try {
        const plat::ResourceEntry* e = ModuleOf(module).Find(name);
        if (!e) return -2;
        return e->size > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(e->size);
    } catch (const std::exception&) {
        return -2;
    }
}

bool MyFileOp::ResourceExists(const plat::ResourceFile* module, const std::string& name) {
    return GetResourceSize(module, name) > 0;
}

int MyFileOp::ExtractResourceToFile(const plat::ResourceFile* module, const std::string& name,
                                    const std::string& target, plat::ui::ProgressBar* mainBar,
                                    plat::ui::ProgressBar* itemBar, plat::WriteFailure* failure) {
    // The target refused, with errno as it is now.
    const auto refused = [&] {
        if (failure) *failure = {plat::WriteFailure::What::File, target, errno};
        return 0;
    };
    try {
        const plat::ResourceFile& res = ModuleOf(module);
        const plat::ResourceEntry* entry = res.Find(name);
        if (!entry || entry->size == 0) return 0;
        const int64_t size = static_cast<int64_t>(entry->size);
        if (size < 0) return 0;

        const std::string host = plat::Prefix::Current().ToHost(target);
        if (host.empty()) {
            errno = ENOENT;
            return refused();
        }
        if (plat::HostEntryInfo(host).Exists()) {
            if (!RemoveExistingTarget(host)) return refused();
        } else {
            const std::string folder = plat::ExcludeTrailingPathDelimiter(plat::ExtractFilePath(target));
            if (!plat::DirectoryExists(folder) && !plat::ForceDirectories(folder, failure)) return 0;
        }
        plat::UniqueFd fd = plat::CreateNewFile(host);
        if (!fd.valid()) return refused();
        PartialTarget out(std::move(fd), host);

        const bool bars = mainBar && itemBar;
        int64_t written = 0;
        double start = 0.0;
        const auto refresh = [&](bool commit) {
            if (bars) {
                itemBar->SetValue(static_cast<float>(written));
                mainBar->SetValue(static_cast<float>(static_cast<double>(written) + start));
            }
            UpdateSharedProgress(written, "", commit);
            plat::ProcessMessages();
        };

        UpdateSharedProgress(0, "", false);
        plat::ProcessMessages();
        if (bars) {
            itemBar->SetMin(0.0f);
            itemBar->SetMax(static_cast<float>(size));
            itemBar->SetValue(0.0f);
            start = mainBar->Value();
            plat::ProcessMessages();
        }

        char buf[kExtractBlock];
        dbi_pacing::Pacer refreshDue;
        for (;;) {
            const int64_t r = res.Read(*entry, static_cast<uint64_t>(written), buf, sizeof buf);
            if (r < 0) return 0;
            if (r == 0) break;
            if (!plat::WriteAll(out.fd(), buf, static_cast<size_t>(r))) return refused();
            written += r;
            if (refreshDue.Due()) refresh(false);
        }
        if (written != size) return 0;
        refresh(true);
        return out.Finish() ? 1 : refused();
    } catch (const std::exception&) {
        return 0;
    }
}

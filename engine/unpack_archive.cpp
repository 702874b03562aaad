// Unpacking a database archive into a folder, with progress on the bars and
// in the shared blocks.
//
// Choices made here:
// - The archive layer writes each item apart and puts it in place only when
//   the library reports it good, so an item that fails (damaged data, wrong
//   password) never costs the old file. The extract event therefore only
//   decides: a read-only file at the target vetoes the item; anything else
//   is replaced when the item is put in place.
// - Every failure while opening, listing or extracting gives false after the
//   clean-up; only the exit seam's exception leaves. The closing pump runs
//   after the clean-up, never inside a destructor.
// - Anti-items (deletion markers of differential archives) delete nothing:
//   the archive layer skips them, and each leaves a line in the log.
// - The extract event takes the item's host path as the archive layer found
//   it, so no path is resolved twice.
// - No item count or no bytes: that fraction is 0. The combined fraction is
//   kept within 0..1.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <new>

#include "engine/archive_password.h"
#include "engine/message_pacing.h"
#include "engine/myfileop.h"
#include "environment/general_module.h"
#include "platform/app/app.h"
#include "platform/archive/archive.h"
#include "platform/error.h"
#include "platform/fs/fdio.h"
#include "platform/fs/host_files.h"
#include "platform/fs/prefix.h"
#include "platform/ui/progress.h"

namespace {

// Whether whatever lies at the item's target may be replaced by the item.
// Only a read-only file (not a link, not a folder) may not: Windows would
// refuse to delete it.
bool Replaceable(const plat::ItemTarget& target) {
    if (!target.exists) return true;
    const plat::EntryInfo info = plat::HostEntryInfo(target.hostPath);
    return !info.IsFile() || info.OwnerWritable();
}

int64_t TruncateToInt64(float v) {
    // Beyond the range (or NaN) the conversion would be undefined.
    if (!(v > -9.2e18f && v < 9.2e18f)) return 0;
    return static_cast<int64_t>(v);
}

}  // namespace

bool DeleteIfExists(const std::string& path) {
    try {
        const std::string host = plat::Prefix::Current().ToHost(path);
        const plat::EntryInfo info = plat::HostEntryInfo(host);
        if (!info.Exists() || info.IsFolder()) return true;  // no file there
        // A link goes itself; a read-only file stays, as Windows keeps it.
        if (info.IsFile() && !info.OwnerWritable()) return false;
        return plat::RemoveHostFile(host);
    } catch (const std::exception&) {
        return false;
    }
}

std::string MyFileOp::GetArchivePassword() { return kArchivePassword; }

bool MyFileOp::OnArchiveExtract(int index, const plat::ItemTarget& target) {
    ItemIndex = index;
    ExtractEventCount = ExtractEventCount >= 6 ? 0 : ExtractEventCount + 1;
    if (ExtractEventCount == 0) UpdateUnpackProgress();
    return Replaceable(target);
}

void MyFileOp::OnArchiveProgress(const int64_t& value, const int64_t& /*maximum*/) {
    DoneItemBytes = value;
    ProgressEventCount = ProgressEventCount >= 2 ? 0 : ProgressEventCount + 1;
    if (ProgressEventCount == 0) UpdateUnpackProgress();
}

void MyFileOp::UpdateUnpackProgress() {
    // Extended precision throughout, rounded to double where the values are
    // kept; 0.65 and 0.35 are the double constants widened.
    using ld = long double;
    const double fi =
        ItemCount > 0 ? static_cast<double>(static_cast<ld>(ItemIndex) / static_cast<ld>(ItemCount)) : 0.0;
    const double fb = TotalItemBytes > 0
                          ? static_cast<double>(static_cast<ld>(DoneItemBytes) / static_cast<ld>(TotalItemBytes))
                          : 0.0;
    double f =
        static_cast<double>(static_cast<ld>(fi) * static_cast<ld>(0.65) + static_cast<ld>(fb) * static_cast<ld>(0.35));
    if (!(f >= 0.0)) f = 0.0;  // NaN too
    if (f > 1.0) f = 1.0;

    if (SubBar) {
        SubBar->SetValue(static_cast<float>(f));
        if (MainBar)
            MainBar->SetValue(static_cast<float>(static_cast<ld>(TotalItemBytes) * static_cast<ld>(SubBar->Value()) +
                                                 static_cast<ld>(MainBarStart)));
    }
    const double bytes = std::floor(static_cast<double>(static_cast<ld>(TotalItemBytes) * static_cast<ld>(f)));
    const int64_t current = bytes >= 9.2e18 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(bytes);
    UpdateSharedProgress(current, "", false);
    if (UnpackPumpDue.Due()) plat::ProcessMessages();
}

bool MyFileOp::UnpackArchive(const std::string& archivePath, const std::string& targetFolder,
                             plat::ui::ProgressBar* mainBar, plat::ui::ProgressBar* itemBar,
                             plat::WriteFailure* failure) {
    const std::string archiveHost = plat::Prefix::Current().ToHost(archivePath);
    // Where and why, for the caller; a failure without a path of its own is
    // the archive's.
    const auto failed = [&](int error, const std::string& hostPath) {
        if (failure) *failure = {plat::WriteFailure::What::File, hostPath.empty() ? archiveHost : hostPath, error};
        return false;
    };
    if (!plat::FileExists(archivePath)) {
        if (GeneralMod) GeneralMod->GeneralLog.push_back("Archiwum nie istnieje: " + archivePath);
        return failed(ENOENT, "");
    }
    std::unique_ptr<plat::UniqueFd> file;
    std::unique_ptr<plat::FdArchiveSource> source;
    std::unique_ptr<plat::SevenZipArchive> archive;
    try {
        file = std::make_unique<plat::UniqueFd>(archiveHost.empty() ? plat::UniqueFd()
                                                                    : plat::OpenRegularForReading(archiveHost));
        if (file->get() < 0) return failed(errno, "");
        source = std::make_unique<plat::FdArchiveSource>(file->get());
        archive = std::make_unique<plat::SevenZipArchive>(*source);
    } catch (const plat::PlatformError& e) {
        return failed(e.Error(), e.HostPath());
    } catch (const std::bad_alloc&) {
        return failed(ENOMEM, "");
    } catch (const std::exception&) {
        return failed(0, "");
    }

    // From here on the members describe this unpacking; they are cleared on
    // every way out, also when the exit seam unwinds through. Nothing here
    // lets messages run: a destructor must never meet the exit seam's throw.
    struct ClearMembers {
        MyFileOp& op;
        ~ClearMembers() {
            op.SubBar = nullptr;
            op.MainBar = nullptr;
            op.ItemCount = 0;
            op.TotalItemBytes = 0;
            op.MainBarStart = 0;
            op.ItemIndex = 0;
            op.DoneItemBytes = 0;
        }
    } clearMembers{*this};
    struct Release {
        std::unique_ptr<plat::SevenZipArchive>& archive;
        std::unique_ptr<plat::FdArchiveSource>& source;
        std::unique_ptr<plat::UniqueFd>& file;
        ~Release() {
            archive->OnProgress = nullptr;
            archive->OnExtract = nullptr;
            archive.reset();
            source.reset();
            file.reset();
        }
    };

    bool result = false;
    {
        Release release{archive, source, file};
        try {
            plat::ProcessMessages();
            archive->SetPassword(GetArchivePassword());
            archive->ListFiles();
            for (uint32_t i = 0; i < archive->ItemCount(); ++i) {
                if (archive->Item(i).isAnti)
                    WriteLog("Pominięto element archiwum " + archivePath +
                             " oznaczający usunięcie: " + archive->Item(i).path);
            }
            plat::ProcessMessages();

            SubBar = itemBar;
            MainBar = mainBar;
            if (itemBar) {
                itemBar->SetMin(0.0f);
                itemBar->SetMax(1.0f);
                itemBar->SetValue(0.0f);
            }
            MainBarStart = mainBar ? TruncateToInt64(mainBar->Value()) : 0;
            archive->OnExtract = [this](uint32_t index, const plat::ItemTarget& target) {
                return OnArchiveExtract(index > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(index),
                                        target);
            };
            archive->OnProgress = [this](int64_t value, int64_t maximum) { OnArchiveProgress(value, maximum); };

            const uint32_t count = archive->ItemCount();
            ItemCount = count > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(count);
            int64_t total = 0;
            for (uint32_t i = 0; i < count; ++i) {
                const uint64_t size = archive->FileSize(i);
                const uint64_t room = static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - total);
                total = size > room ? std::numeric_limits<int64_t>::max() : total + static_cast<int64_t>(size);
            }
            TotalItemBytes = total;
            ItemIndex = 0;
            DoneItemBytes = 0;
            ExtractEventCount = 0;
            ProgressEventCount = 0;
            UnpackPumpDue = dbi_pacing::Pacer();

            archive->ExtractAll(targetFolder, true);
            result = true;
        } catch (const plat::PlatformError& e) {
            result = failed(e.Error(), e.HostPath());
        } catch (const std::bad_alloc&) {
            result = failed(ENOMEM, "");
        } catch (const std::exception&) {
            result = failed(0, "");
        }
    }
    // The closing pump comes after the clean-up, while the members still
    // describe the unpacking; the exit seam may leave from here.
    plat::ProcessMessages();
    return result;
}

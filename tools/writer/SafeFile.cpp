/*
 * Writes a file by way of a hidden temporary file beside the target, so the target only ever
 * changes whole. create picks a fresh temporary name and opens it, the caller writes through
 * stream(), and commit flushes, closes and renames it onto the target. On any failure, discard
 * closes and removes the temporary file, leaving the target untouched.
 */
#include "SafeFile.h"

#include "QFile.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

bool SafeFile::create(const std::string& target)
{
    // A reused SafeFile first drops any earlier temporary file.
    discard();
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(pathFromUtf8(target), ec);
    if (ec || !path.has_filename() || std::filesystem::is_directory(path, ec))
    {
        errno = EISDIR;
        return false;
    }
    // Hidden, and unique to this call: two writers never share one.
    static std::atomic<unsigned> serial{0};
    std::random_device entropy;
    std::filesystem::path temp;
    // Names look like ".song.wav.<random>-<serial>.part" for target song.wav, and are retried
    // until unused.
    do
    {
        std::filesystem::path name = ".";
        name += path.filename();
        std::string suffix = ".";
        suffix += std::to_string(entropy());
        suffix += '-';
        suffix += std::to_string(serial++);
        suffix += ".part";
        name += suffix;
        temp = path.parent_path() / name;
    } while (std::filesystem::exists(temp, ec));

    file = openFile(temp, "wb");
    if (file == nullptr)
        return false;
    targetPath = pathToUtf8(path);
    tempPath = pathToUtf8(temp);
    return true;
}

bool SafeFile::commit()
{
    if (file == nullptr)
    {
        errno = EBADF;
        return false;
    }
    const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
    // A failed flush keeps its errno; fclose only supplies the error when the flush succeeded.
    int failure = flushed ? 0 : errno;
    if (std::fclose(file) != 0 && flushed)
        failure = errno != 0 ? errno : EIO; // the last bytes could not be written
    file = nullptr;
    if (failure == 0)
    {
        // Replaces an existing target: rename(2) on POSIX, MoveFileEx with replace on Windows.
        std::error_code ec;
        std::filesystem::rename(pathFromUtf8(tempPath), pathFromUtf8(targetPath), ec);
        if (!ec)
        {
            // Cleared so the destructor's discard does not delete the renamed target.
            tempPath.clear();
            return true;
        }
        failure = ec.value();
    }
    discard();
    errno = failure != 0 ? failure : EIO;
    return false;
}

void SafeFile::discard() noexcept
{
    if (file != nullptr)
        std::fclose(file);
    file = nullptr;
    if (!tempPath.empty())
    {
        std::error_code ignored;
        std::filesystem::remove(pathFromUtf8(tempPath), ignored);
        tempPath.clear();
    }
}

bool writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    SafeFile out;
    if (!out.create(path))
        return false;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out.stream()) != bytes.size())
    {
        // Captured before discard, which may change errno.
        const int failure = errno != 0 ? errno : EIO;
        out.discard();
        errno = failure;
        return false;
    }
    return out.commit();
}

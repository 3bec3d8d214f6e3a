/*
 * Judges a property list's nesting and object count from its raw bytes, before a parser builds a
 * tree from them. Data with the binary magic goes to BinaryWalk, which checks the trailer and then
 * follows references from the root, depth first; everything else is scanned once as XML, counting
 * start and end tags. Both stop at the first problem and return its text, or nothing when the
 * shape is acceptable. Neither recurses, so deep nesting in the data does not use up the call
 * stack.
 */
#include "ExtraDocks/Preferences/PlistShapeCheck.hpp"

#include <cstdint>
#include <vector>

namespace norvane::ExtraDocks {

namespace {

constexpr std::string_view binaryMagic = "bplist00";
constexpr std::size_t trailerSize = 32;

std::string tooDeep(const PlistShapeLimits& limits) {
    return "nested more than " + std::to_string(limits.maxDepth) + " levels deep";
}

std::string tooMany(const PlistShapeLimits& limits) {
    return "more than " + std::to_string(limits.maxObjects) + " objects";
}

/// Big-endian unsigned integer of `size` bytes at `at`; the caller checked
/// the bounds.
std::uint64_t readUnsigned(std::string_view data, std::size_t at, std::size_t size) {
    // The bytes 0x01 0x2C give 1 * 256 + 44 = 300. The cast keeps bytes from 0x80 up from being
    // sign-extended.
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value = (value << 8) | static_cast<unsigned char>(data[at + i]);
    }
    return value;
}

// Serves one run only: the count of reached objects is not reset. It keeps a view of the data and
// a reference to the limits, so both must outlive it.
class BinaryWalk {
public:
    BinaryWalk(std::string_view data, const PlistShapeLimits& limits)
        : data_(data), limits_(limits) {}

    std::optional<std::string> run() {
        if (data_.size() < binaryMagic.size() + trailerSize) {
            return "truncated binary property list";
        }
        const std::size_t trailer = data_.size() - trailerSize;
        offsetSize_ = static_cast<unsigned char>(data_[trailer + 6]);
        refSize_ = static_cast<unsigned char>(data_[trailer + 7]);
        objectCount_ = readUnsigned(data_, trailer + 8, 8);
        const std::uint64_t root = readUnsigned(data_, trailer + 16, 8);
        tableStart_ = readUnsigned(data_, trailer + 24, 8);
        // Sizes of 1 to 8 fit readUnsigned's 64-bit result and rule out the division by zero
        // below.
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) {
            return "bad integer sizes in the trailer";
        }
        // Dividing instead of multiplying keeps a huge object count from overflowing. With the
        // table at 100, the trailer at 110 and 2-byte offsets, at most 5 objects fit.
        if (tableStart_ < binaryMagic.size() || tableStart_ > trailer ||
            objectCount_ > (trailer - tableStart_) / offsetSize_) {
            return "offset table out of range";
        }
        // Also refuses a file with no objects, since no root is below 0.
        if (root >= objectCount_) {
            return "reference out of range";
        }
        return walk(root);
    }

private:
    // An open container on the path from the root, with the place where reading its children
    // resumes.
    struct Frame {
        std::uint64_t object;
        std::size_t nextRef;  // byte position of the next reference
        std::uint64_t refsLeft;
    };

    /// Where `object` starts, checked to lie before the offset table.
    std::optional<std::size_t> objectStart(std::uint64_t object) const {
        // The caller has checked `object` against the object count, so this entry lies inside the
        // offset table.
        const std::uint64_t at = readUnsigned(
            data_, static_cast<std::size_t>(tableStart_ + object * offsetSize_), offsetSize_);
        if (at < binaryMagic.size() || at >= tableStart_) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(at);
    }

    /// The references of the container at `at`: where they start and how
    /// many there are; a count of zero for anything that is no container.
    std::optional<std::pair<std::size_t, std::uint64_t>> references(std::size_t at) const {
        const auto marker = static_cast<unsigned char>(data_[at]);
        const unsigned kind = marker >> 4;
        const bool isArray = kind == 0xA || kind == 0xB || kind == 0xC;
        const bool isDict = kind == 0xD;
        if (!isArray && !isDict) {
            return std::pair<std::size_t, std::uint64_t>{at, 0};
        }
        std::size_t pos = at + 1;
        // The low four bits hold the count: 0xA3 is an array of 3 references. The value 15 means
        // that an integer object with the real count follows.
        std::uint64_t count = marker & 0x0F;
        if (count == 0x0F) {
            if (pos >= tableStart_) {
                return std::nullopt;
            }
            const auto intMarker = static_cast<unsigned char>(data_[pos]);
            if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3) {
                return std::nullopt;
            }
            // The integer's size is a power of two: 0x11 stands for 2 bytes, so after 0xAF 0x11
            // 0x01 0x2C there are 300 references, starting 4 bytes after the marker.
            const std::size_t size = std::size_t{1} << (intMarker & 0x0F);
            if (pos + 1 + size > tableStart_) {
                return std::nullopt;
            }
            count = readUnsigned(data_, pos + 1, size);
            pos += 1 + size;
        }
        if (isDict) {
            // A dictionary has a key and a value reference per entry, so 0xD2 gives 4. Without
            // this test a count of 2^63 would wrap to 0 when doubled and pass for an empty
            // dictionary.
            if (count > UINT64_MAX / 2) {
                return std::nullopt;
            }
            count *= 2;
        }
        // `pos` is at most tableStart_ here, so the subtraction cannot wrap, and walk may then
        // read every reference without further bounds checks.
        if (count > (tableStart_ - pos) / refSize_) {
            return std::nullopt;
        }
        return std::pair<std::size_t, std::uint64_t>{pos, count};
    }

    // Checks one reached object and pushes a frame if it is a container with children; an empty
    // result with nothing pushed means there is nothing below to visit.
    std::optional<std::string> enter(std::uint64_t object, std::vector<Frame>& stack) {
        if (object >= objectCount_) {
            return "reference out of range";
        }
        // Counts arrivals, not distinct objects: one shared by ten arrays counts ten times. This
        // bounds the work even where shared containers multiply the paths.
        if (++reached_ > limits_.maxObjects) {
            return tooMany(limits_);
        }
        const auto at = objectStart(object);
        if (!at) {
            return "object offset out of range";
        }
        const auto refs = references(*at);
        if (!refs) {
            return "container out of range";
        }
        const unsigned kind = static_cast<unsigned char>(data_[*at]) >> 4;
        if (kind < 0xA || kind > 0xD) {
            return std::nullopt;  // no container
        }
        if (stack.size() >= limits_.maxDepth) {
            return tooDeep(limits_);  // an empty container counts as a level too
        }
        if (refs->second == 0) {
            return std::nullopt;
        }
        // Only containers still open are marked, so two siblings may share a child; an object met
        // again below itself is a cycle.
        if (onPath_[object]) {
            return "cyclic reference";
        }
        onPath_[object] = true;
        stack.push_back(Frame{object, refs->first, refs->second});
        return std::nullopt;
    }

    std::optional<std::string> walk(std::uint64_t root) {
        // The object count was checked against the offset table's size, so this allocation is
        // bounded by the data's length.
        onPath_.assign(static_cast<std::size_t>(objectCount_), false);
        std::vector<Frame> stack;
        if (auto problem = enter(root, stack)) {
            return problem;
        }
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.refsLeft == 0) {
                // Cleared on leaving, so the same container may be reached again by another path.
                onPath_[top.object] = false;
                stack.pop_back();
                continue;
            }
            const std::uint64_t child = readUnsigned(data_, top.nextRef, refSize_);
            // The frame is advanced before enter is called, because a push there may move the
            // stack's storage and leave `top` dangling.
            top.nextRef += refSize_;
            --top.refsLeft;
            if (auto problem = enter(child, stack)) {
                return problem;
            }
        }
        return std::nullopt;
    }

    std::string_view data_;
    const PlistShapeLimits& limits_;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t tableStart_ = 0;
    std::size_t reached_ = 0;
    std::vector<bool> onPath_;
};

/// Element nesting and count of XML text; markup that is not an element
/// (declarations, comments, CDATA, processing instructions) is skipped.
std::optional<std::string> xmlProblem(std::string_view data, const PlistShapeLimits& limits) {
    // The root <plist> element and a value element inside the deepest
    // container come on top of the containers themselves.
    const std::size_t maxElementDepth = limits.maxDepth + 2;
    std::size_t depth = 0;
    std::size_t elements = 0;
    std::size_t pos = 0;
    // Without the closing text the position moves to the end of the data, which ends the loop.
    const auto skipPast = [&](std::string_view end) {
        const std::size_t found = data.find(end, pos);
        pos = found == std::string_view::npos ? data.size() : found + end.size();
    };
    while ((pos = data.find('<', pos)) != std::string_view::npos) {
        const std::string_view rest = data.substr(pos);
        // The longer openers must be tried before the plain "<!", or a '>' inside a comment or
        // CDATA would end the skip early and its text would be counted as elements.
        if (rest.starts_with("<!--")) {
            skipPast("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            skipPast("]]>");
        } else if (rest.starts_with("<?")) {
            skipPast("?>");
        } else if (rest.starts_with("<!")) {
            skipPast(">");
        } else if (rest.starts_with("</")) {
            // Held at zero, since a stray end tag would otherwise wrap the unsigned depth.
            depth = depth > 0 ? depth - 1 : 0;
            skipPast(">");
        } else {
            // An element's start tag; quoted attribute values may hold '>'.
            char quote = 0;
            std::size_t end = pos + 1;
            for (; end < data.size(); ++end) {
                const char c = data[end];
                if (quote != 0) {
                    quote = c == quote ? 0 : quote;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            // `end` is at least pos + 1, so looking one character back stays inside the tag.
            const bool selfClosing = end < data.size() && data[end - 1] == '/';
            pos = end < data.size() ? end + 1 : data.size();
            if (++elements > limits.maxObjects) {
                return tooMany(limits);
            }
            // A self-closing element counts as an object but adds no depth, since no end tag will
            // take it away again.
            if (!selfClosing && ++depth > maxElementDepth) {
                return tooDeep(limits);
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> plistShapeProblem(std::string_view data,
                                             const PlistShapeLimits& limits) {
    if (data.starts_with(binaryMagic)) {
        return BinaryWalk(data, limits).run();
    }
    return xmlProblem(data, limits);
}

}  // namespace norvane::ExtraDocks

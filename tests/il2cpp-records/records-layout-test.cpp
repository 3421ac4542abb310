// The records header against the device's layout table: the runtime's records
// as the game's runtime lays them out, measured on that runtime. Each row of
// the table is probed in the header by its name, so a field moved, resized,
// renamed or dropped in the header shows here, and so does a record of the
// wrong size.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "il2cpp-records.hpp"

namespace {

// A field as the header lays it out, in bits (bit fields have no byte offset).
struct Measured {
    bool named = false;
    uint64_t offsetBits = 0;
    uint64_t sizeBits = 0;
    bool trailingArray = false; // an array of the record's own length, without a size
};

// `address` gives the member's address where the header names a member of
// that path that is not a bit field; `fill` stores all ones into a bit field.
// A path the header does not name fits neither, and is reported unnamed.
template <typename Record, typename Address, typename Fill>
Measured measure(Address address, Fill fill) {
    alignas(Record) unsigned char storage[sizeof(Record)] = {};
    Record& record = *reinterpret_cast<Record*>(storage);
    Measured measured;
    if constexpr (std::is_invocable_v<Address, Record&>) {
        auto* member = address(record);
        using Member = std::remove_cv_t<std::remove_pointer_t<decltype(member)>>;
        measured.named = true;
        measured.offsetBits =
            8 * static_cast<uint64_t>(reinterpret_cast<const volatile unsigned char*>(member) -
                                      reinterpret_cast<const volatile unsigned char*>(storage));
        if constexpr (std::is_unbounded_array_v<Member>)
            measured.trailingArray = true;
        else
            measured.sizeBits = 8 * sizeof(Member);
    } else if constexpr (std::is_invocable_v<Fill, Record&, uint64_t>) {
        fill(record, ~uint64_t{0});
        measured.named = true;
        bool first = true;
        for (uint64_t bit = 0; bit < 8 * sizeof(Record); ++bit) {
            if ((storage[bit / 8] >> (bit % 8) & 1) == 0) continue;
            if (first) measured.offsetBits = bit;
            first = false;
            measured.sizeBits = bit - measured.offsetBits + 1;
        }
    }
    return measured;
}

struct Probe {
    const char* record;
    const char* field;
    Measured measured;
};

#define EMBERLINE_FIELD_PROBE(Record, path)                                                                  \
    Probe{#Record, #path,                                                                                    \
          measure<Record>([](auto& r) -> decltype(&r.path) { return &r.path; },                              \
                          [](auto& r, uint64_t ones) -> decltype((void)(r.path = 0)) {                       \
                              r.path = static_cast<std::remove_cvref_t<decltype(r.path)>>(ones);             \
                          })},
#define EMBERLINE_RECORD(Record)
const std::vector<Probe> kProbes = {
#include "record-probes.inc"
};
#undef EMBERLINE_RECORD
#undef EMBERLINE_FIELD_PROBE

#define EMBERLINE_FIELD_PROBE(Record, path)
#define EMBERLINE_RECORD(Record) {#Record, sizeof(Record)},
const std::map<std::string, size_t> kRecordSizes = {
#include "record-probes.inc"
};
#undef EMBERLINE_RECORD
#undef EMBERLINE_FIELD_PROBE

// Device fields the header leaves out on purpose, none of which the framework
// or the simulated runtime reads. Any other field the header does not name is
// a field renamed or lost.
const std::set<std::string> kLeftOut = {
    // The first word of an object also serves as its vtable pointer.
    "Il2CppObject.vtable",
    "Il2CppString.object.vtable",
    "Il2CppArray.obj.vtable",
    "Il2CppArraySize.obj.vtable",
    "Il2CppReflectionType.object.vtable",
    "Il2CppException.object.vtable",
    // The type's data union has a member that only names its size.
    "Il2CppType.data.dummy",
    "Il2CppClass.byval_arg.data.dummy",
    "Il2CppClass.this_arg.data.dummy",
    // The class's vtable follows the record; the header's size marks its start.
    "Il2CppClass.vtable",
};

// A row of the device's table. Offsets and sizes are in bits: "294.2" is bit
// 2 of byte 294, a size of "0.6" is six bits.
struct DeviceField {
    std::string record;
    std::string field;
    uint64_t offsetBits = 0;
    uint64_t sizeBits = 0;
    bool trailingArray = false;
};

uint64_t bits(const std::string& text) {
    size_t dot = text.find('.');
    uint64_t bytes = std::stoull(text.substr(0, dot));
    uint64_t extra = dot == std::string::npos ? 0 : std::stoull(text.substr(dot + 1));
    return 8 * bytes + extra;
}

std::vector<DeviceField> readDeviceTable() {
    std::ifstream table(EMBERLINE_LAYOUT_TABLE);
    EXPECT_TRUE(table) << EMBERLINE_LAYOUT_TABLE;
    std::vector<DeviceField> rows;
    std::string line;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream columns(line);
        DeviceField row;
        std::string offset, size;
        std::getline(columns, row.record, '\t');
        std::getline(columns, row.field, '\t');
        std::getline(columns, offset, '\t');
        std::getline(columns, size, '\t');
        row.offsetBits = bits(offset);
        row.trailingArray = size == "var";
        row.sizeBits = row.trailingArray ? 0 : bits(size);
        rows.push_back(row);
    }
    return rows;
}

std::string describe(uint64_t offsetBits, uint64_t sizeBits, bool trailingArray) {
    std::ostringstream text;
    text << "offset " << offsetBits / 8;
    if (offsetBits % 8 != 0) text << "." << offsetBits % 8;
    if (trailingArray) {
        text << ", a trailing array";
    } else {
        text << ", size " << sizeBits / 8;
        if (sizeBits % 8 != 0) text << "." << sizeBits % 8;
    }
    return text.str();
}

TEST(Il2CppRecords, EveryProbeIsARowOfTheDeviceTable) {
    std::vector<DeviceField> rows = readDeviceTable();
    ASSERT_EQ(rows.size(), kProbes.size()) << "the probes are generated from the same table";
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].record, kProbes[i].record);
        EXPECT_EQ(rows[i].field, kProbes[i].field);
    }
}

TEST(Il2CppRecords, EveryFieldBothNameHasTheDevicesOffsetAndSize) {
    std::vector<DeviceField> rows = readDeviceTable();
    ASSERT_EQ(rows.size(), kProbes.size());
    size_t compared = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const DeviceField& device = rows[i];
        const Measured& header = kProbes[i].measured;
        std::string name = device.record + "." + device.field;
        if (!header.named) {
            EXPECT_EQ(kLeftOut.count(name), 1u) << name << " is on the device but not in the header";
            continue;
        }
        EXPECT_EQ(kLeftOut.count(name), 0u) << name << " is named by the header after all";
        ++compared;
        EXPECT_EQ(describe(header.offsetBits, header.sizeBits, header.trailingArray),
                  describe(device.offsetBits, device.sizeBits, device.trailingArray))
            << name << ": the header (first) against the device";
    }
    EXPECT_EQ(compared + kLeftOut.size(), rows.size());
}

// A record's size on the device: where its trailing array starts, else the end
// of its last field rounded up to its alignment, the largest of its scalar
// fields (a row whose name no other row extends) up to 8 bytes.
std::map<std::string, uint64_t> deviceRecordSizes(const std::vector<DeviceField>& rows) {
    std::map<std::string, uint64_t> ends, alignments, trailing;
    for (const DeviceField& row : rows) {
        if (row.trailingArray) {
            trailing[row.record] = row.offsetBits / 8;
            continue;
        }
        ends[row.record] = std::max(ends[row.record], (row.offsetBits + row.sizeBits + 7) / 8);
        bool scalar = std::none_of(rows.begin(), rows.end(), [&](const DeviceField& other) {
            return other.record == row.record && other.field.starts_with(row.field + ".");
        });
        uint64_t size = (row.sizeBits + 7) / 8;
        if (scalar && size <= 8) alignments[row.record] = std::max(alignments[row.record], size);
    }
    std::map<std::string, uint64_t> sizes;
    for (auto& [record, end] : ends) {
        uint64_t alignment = std::max<uint64_t>(alignments[record], 1);
        sizes[record] =
            trailing.count(record) ? trailing[record] : (end + alignment - 1) / alignment * alignment;
    }
    return sizes;
}

TEST(Il2CppRecords, EveryRecordHasTheDevicesSize) {
    std::vector<DeviceField> rows = readDeviceTable();
    std::map<std::string, uint64_t> device = deviceRecordSizes(rows);
    ASSERT_EQ(device.size(), kRecordSizes.size());
    for (const auto& [name, size] : kRecordSizes) {
        const std::string& record = name; // a plain variable, for the lambda below
        ASSERT_EQ(device.count(record), 1u) << record;
        // A record whose trailing array the header names is never read whole:
        // the array's start, compared above, is what matters.
        bool arrayNamed = std::any_of(kProbes.begin(), kProbes.end(), [&](const Probe& probe) {
            return probe.record == record && probe.measured.trailingArray;
        });
        if (arrayNamed) continue;
        EXPECT_EQ(size, device[record]) << record << ": sizeof in the header against the device";
    }
}

} // namespace

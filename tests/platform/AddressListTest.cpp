// TALO_ALLOW's list: addresses and networks of both families read as the
// ranges they name, IPv4 mapped into IPv6 read as IPv4, any other item
// refused by name; an address lies in a range by its leading bits.

#include "platform/AddressList.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(AddressList, ItemsAreReadAsTheRangesTheyName) {
    struct Case {
        const char* item;
        const char* range;  // as RangeText writes it; nullptr: refused
    };
    const Case cases[] = {
        {"10.0.0.5", "10.0.0.5"},
        {"192.168.1.0/24", "192.168.1.0/24"},
        {"192.168.1.77/24", "192.168.1.0/24"},  // the network meant
        {"0.0.0.0/0", "0.0.0.0/0"},
        {"10.0.0.5/32", "10.0.0.5"},
        {"::1", "::1"},
        {"fd00::/8", "fd00::/8"},
        {"fd12:3456::1/16", "fd12::/16"},
        {"::/0", "::/0"},
        {"::ffff:10.0.0.5", "10.0.0.5"},        // mapped: IPv4
        {"::ffff:10.0.0.0/104", "10.0.0.0/8"},  // its bits after the 96 of the mapping
        {"::ffff:0:0/96", "0.0.0.0/0"},         // every IPv4 address
        {"192.168.1.0/33", nullptr},
        {"fd00::/129", nullptr},
        {"10.0.0.0/-1", nullptr},
        {"10.0.0.0/+8", nullptr},
        {"10.0.0.0/", nullptr},
        {"10.0.0.0/0008", nullptr},
        {"10.0.0", nullptr},
        {"010.0.0.1", nullptr},
        {"10.0.0.256", nullptr},
        {"[::1]", nullptr},
        {"fe80::1%eth0", nullptr},
        {"::ffff:10.0.0.0/8", nullptr},  // a mapped network counts its IPv6 bits
        {"host.example", nullptr},
        {"", nullptr},
        {" 10.0.0.5", nullptr},  // blanks belong to the list, not the item
    };
    for (const Case& c : cases) {
        const std::optional<AddressRange> range = ParseAddressRange(c.item);
        if (c.range == nullptr) {
            EXPECT_FALSE(range) << c.item << " read as " << RangeText(*range);
        } else {
            ASSERT_TRUE(range) << c.item;
            EXPECT_EQ(RangeText(*range), c.range) << c.item;
            // Its text reads back as the same range.
            EXPECT_EQ(ParseAddressRange(RangeText(*range)), range) << c.item;
        }
    }
}

TEST(AddressList, AnAddressLiesInARangeOfItsFamilyByItsLeadingBits) {
    struct Case {
        const char* range;
        const char* address;
        bool in;
    };
    const Case cases[] = {
        {"192.168.1.0/24", "192.168.1.200", true},
        {"192.168.1.0/24", "192.168.2.1", false},
        {"192.168.1.0/23", "192.168.0.9", true},
        {"10.0.0.5", "10.0.0.5", true},
        {"10.0.0.5", "10.0.0.6", false},
        {"0.0.0.0/0", "203.0.113.9", true},
        {"10.0.0.0/8", "::ffff:10.1.2.3", true},  // a mapped client is IPv4
        {"0.0.0.0/0", "::1", false},              // IPv6 is not in an IPv4 range
        {"::/0", "10.0.0.1", false},              // nor IPv4 in an IPv6 one
        {"::/0", "::ffff:10.0.0.1", false},
        {"fd00::/8", "fd12:3456::1", true},
        {"fd00::/8", "fe80::1", false},
        {"fe80::/10", "febf::1", true},
        {"::1", "::1", true},
        {"127.0.0.2", "127.0.0.1", false},
    };
    for (const Case& c : cases) {
        const std::optional<AddressRange> range = ParseAddressRange(c.range);
        const std::optional<IpAddress> address = ParseIpAddress(c.address);
        ASSERT_TRUE(range && address) << c.range << " " << c.address;
        EXPECT_EQ(InRange(*range, *address), c.in) << c.address << " in " << c.range;
    }
    EXPECT_TRUE(IsLoopback(*ParseIpAddress("127.8.9.10")));
    EXPECT_TRUE(IsLoopback(*ParseIpAddress("::1")));
    EXPECT_TRUE(IsLoopback(*ParseIpAddress("::ffff:127.0.0.1")));
    EXPECT_FALSE(IsLoopback(*ParseIpAddress("::2")));
    EXPECT_FALSE(IsLoopback(*ParseIpAddress("128.0.0.1")));
}

TEST(AddressList, AListIsItsItemsAndABadItemIsNamed) {
    std::string bad;
    const std::optional<AddressList> list =
        ParseAddressList("192.168.1.0/24, 10.0.0.5 ,::1,fd00::/8,local", bad);
    ASSERT_TRUE(list) << bad;
    EXPECT_TRUE(list->local);
    EXPECT_EQ(AddressListText(*list), "local, 192.168.1.0/24, 10.0.0.5, ::1, fd00::/8");
    EXPECT_TRUE(InRanges(*list, *ParseIpAddress("fd00::2")));
    EXPECT_FALSE(InRanges(*list, *ParseIpAddress("10.0.0.6")));

    struct Case {
        const char* list;
        const char* bad;
    };
    for (const Case c : {Case{"10.0.0.5,somewhere", "somewhere"}, Case{"10.0.0.5,,::1", ""},
                         Case{"10.0.0.5,", ""}, Case{"", ""}, Case{" , ", ""},
                         Case{"Local", "Local"}, Case{"10.0.0.5;10.0.0.6", "10.0.0.5;10.0.0.6"}}) {
        bad = "unset";
        EXPECT_FALSE(ParseAddressList(c.list, bad)) << c.list;
        EXPECT_EQ(bad, c.bad) << c.list;
    }
}

}  // namespace
}  // namespace platform

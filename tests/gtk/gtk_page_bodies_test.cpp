// The web view's store of byte bodies sent ahead of their messages: which uploads it admits,
// what it keeps, and that each body is taken once.

#include "page_bodies.hpp"

#include <gtest/gtest.h>

#include <string>

namespace gtktest {
namespace {

using runtime::Bytes;
using runtime::gtk::PageBodies;

constexpr char secret[] = "0123456789abcdef0123456789abcdef";

std::string address(std::string const& key, std::string const& size)
{
    return std::string("/") + secret + "/" + key + "/" + size;
}

TEST(PageBodies, ANewWebViewHasASecretOfItsOwn)
{
    PageBodies first;
    PageBodies second;
    EXPECT_EQ(first.secret().size(), 32u);
    EXPECT_NE(first.secret(), second.secret());
}

TEST(PageBodies, AdmitsOnlyTheBridgesAddressesAndRecordsWhyItRefusesThem)
{
    struct Case {
        char const* name;
        std::string path;
        bool admitted;
        bool refused;       // the bridge's own, refused: its message learns why
        char const* reason; // the start of the reason
    } const cases[] = {
        { "the bridge's upload", address("a1-2", "5"), true, false, "" },
        { "an empty body", address("a1-3", "0"), true, false, "" },
        { "another secret", "/" + std::string(32, '0') + "/a1-2/5", false, false, "the address is not this web view's" },
        { "the secret cut short", "/0123456789abcdef/a1-2/5", false, false, "the address is not this web view's" },
        { "no secret", "/a1-2/5", false, false, "the address is not this web view's" },
        { "nothing", "", false, false, "the address is not this web view's" },
        { "a field too many", address("a1-2", "5") + "/x", false, false, "the address is not this web view's" },
        { "a key with other characters", address("A1/2", "5"), false, false, "the address is not this web view's" },
        { "a key of capitals", address("AB", "5"), false, false, "the upload names no valid key" },
        { "an empty key", address("", "5"), false, false, "the upload names no valid key" },
        { "a size that is no number", address("k1", "five"), false, true, "the upload gives no valid size" },
        { "a negative size", address("k2", "-1"), false, true, "the upload gives no valid size" },
        { "a size with a leading zero", address("k3", "05"), false, true, "the upload gives no valid size" },
        { "a size beyond 64 bits", address("k4", "18446744073709551616"), false, true, "the upload gives no valid size" },
        { "a body over the limit", address("k5", std::to_string(PageBodies::max_body_bytes + 1)), false, true,
            "the byte body has 268435457 bytes, more than" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        PageBodies bodies(secret);
        auto admitted = bodies.admit(c.path);
        ASSERT_EQ(admitted.has_value(), c.admitted);
        if (c.admitted)
            continue;
        EXPECT_EQ(admitted.error().refused, c.refused);
        EXPECT_TRUE(admitted.error().reason.starts_with(c.reason)) << admitted.error().reason;
        // A refusal of the bridge's own upload waits for its message; anything else leaves
        // nothing behind.
        EXPECT_EQ(bodies.held(), c.refused ? 1u : 0u);
    }
}

TEST(PageBodies, ABodyIsTakenOnceAndAKeySentTwiceGivesNeither)
{
    PageBodies bodies(secret);
    auto upload = bodies.admit(address("d1-1", "3"));
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->key, "d1-1");
    EXPECT_EQ(upload->size, 3u);
    bodies.hold(upload->key, Bytes { 1, 2, 3 });
    auto taken = bodies.take("d1-1");
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, (Bytes { 1, 2, 3 }));
    // A second message naming the same body finds none.
    auto again = bodies.take("d1-1");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "no byte body was sent under its key");

    // Two uploads under one key: neither can be told to be the right one.
    bodies.hold(bodies.admit(address("d1-2", "1"))->key, Bytes { 9 });
    auto twice = bodies.admit(address("d1-2", "1"));
    ASSERT_FALSE(twice);
    EXPECT_TRUE(twice.error().refused);
    auto held = bodies.take("d1-2");
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error(), "a byte body was sent twice under its key");

    // A body that could not be read is held as its reason.
    bodies.hold("d1-3", runtime::fail("the byte body has 2 bytes, not the 3 its address announces"));
    auto short_body = bodies.take("d1-3");
    ASSERT_FALSE(short_body);
    EXPECT_EQ(short_body.error(), "the byte body has 2 bytes, not the 3 its address announces");
}

TEST(PageBodies, WhatWaitsIsBoundedAndGoesWithTheDocument)
{
    PageBodies bodies(secret);
    // By count: the oldest goes first.
    for (std::size_t i = 0; i <= PageBodies::max_held; ++i)
        bodies.hold("c-" + std::to_string(i), Bytes { static_cast<std::uint8_t>(i) });
    EXPECT_EQ(bodies.held(), PageBodies::max_held);
    EXPECT_FALSE(bodies.take("c-0"));
    EXPECT_TRUE(bodies.take("c-1"));

    // By bytes: an upload that would pass the limit of what waits is refused.
    bodies.clear();
    EXPECT_EQ(bodies.held(), 0u);
    bodies.hold("b-1", Bytes(PageBodies::max_held_bytes - 10));
    auto over = bodies.admit(address("b-2", "11"));
    ASSERT_FALSE(over);
    EXPECT_TRUE(over.error().refused);
    EXPECT_EQ(over.error().reason, "too many bytes of byte bodies are waiting for their messages");
    EXPECT_TRUE(bodies.admit(address("b-3", "10")));
}

} // namespace
} // namespace gtktest

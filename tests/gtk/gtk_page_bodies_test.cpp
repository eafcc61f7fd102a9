// The web view's store of byte bodies that travel beside their messages: which uploads it
// admits, what it keeps, and that messages go on in order, each with its body.

#include "page_bodies.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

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

TEST(PageBodies, AdmitsOnlyTheBridgesAddresses)
{
    struct Case {
        char const* name;
        std::string path;
        bool admitted;
        bool refused;       // the bridge's own, refused: its message is to learn why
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
        // The key of a refused upload of the bridge's, to hold the reason under.
        EXPECT_EQ(admitted.error().key, c.refused ? c.path.substr(34, 2) : "");
        EXPECT_EQ(bodies.held(), 0u);
    }
}

// What was handed on, in order: the message's name and its body (or why there is none).
struct HandedOn {
    std::vector<std::string> names;
    std::vector<std::optional<runtime::MessageBody>> bodies;
    PageBodies::HandOn as(std::string name)
    {
        return [this, name](std::optional<runtime::MessageBody> body) {
            names.push_back(name);
            bodies.push_back(std::move(body));
        };
    }
};

TEST(PageBodies, MessagesGoOnInTheOrderPostedEachWithItsBody)
{
    PageBodies bodies(secret);
    HandedOn out;
    bodies.post(std::nullopt, out.as("plain"));
    EXPECT_EQ(out.names, (std::vector<std::string> { "plain" }));
    EXPECT_FALSE(out.bodies[0]);

    // The message comes before its body: it and those after it wait.
    bodies.post("k-1", out.as("first body"));
    bodies.post(std::nullopt, out.as("after it"));
    bodies.post("k-2", out.as("second body"));
    EXPECT_FALSE(bodies.idle());
    EXPECT_EQ(out.names.size(), 1u);
    // The second body comes first: still nothing may overtake the first call.
    bodies.hold("k-2", Bytes { 2 });
    EXPECT_EQ(out.names.size(), 1u);
    bodies.hold("k-1", Bytes { 1, 1 });
    EXPECT_EQ(out.names, (std::vector<std::string> { "plain", "first body", "after it", "second body" }));
    EXPECT_EQ(*out.bodies[1], runtime::MessageBody(Bytes { 1, 1 }));
    EXPECT_FALSE(out.bodies[2]);
    EXPECT_EQ(*out.bodies[3], runtime::MessageBody(Bytes { 2 }));
    EXPECT_TRUE(bodies.idle());
    EXPECT_EQ(bodies.held(), 0u);

    // The body comes before its message.
    bodies.hold("k-3", Bytes { 3 });
    bodies.post("k-3", out.as("body ahead"));
    EXPECT_EQ(out.names.back(), "body ahead");
    EXPECT_EQ(*out.bodies.back(), runtime::MessageBody(Bytes { 3 }));

    // A body that could not be read goes on as its reason.
    bodies.post("k-4", out.as("unreadable"));
    bodies.hold("k-4", runtime::fail("the byte body has 2 bytes, not the 3 its address announces"));
    ASSERT_TRUE(out.bodies.back());
    ASSERT_FALSE(*out.bodies.back());
    EXPECT_EQ(out.bodies.back()->error(), "the byte body has 2 bytes, not the 3 its address announces");
}

TEST(PageBodies, ABodySentTwiceGoesOnAsAFaultAndItsCopyInTheMessageGivesWay)
{
    PageBodies bodies(secret);
    HandedOn out;
    auto upload = bodies.admit(address("d1-2", "1"));
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->key, "d1-2");
    EXPECT_EQ(upload->size, 1u);
    bodies.hold(upload->key, Bytes { 9 });
    // Two uploads under one key: neither can be told to be the right one.
    auto twice = bodies.admit(address("d1-2", "1"));
    ASSERT_FALSE(twice);
    EXPECT_TRUE(twice.error().refused);
    EXPECT_EQ(twice.error().reason, "a byte body was sent twice under its key");
    bodies.hold(twice.error().key, runtime::fail(twice.error().reason));
    bodies.post("d1-2", out.as("twice"));
    ASSERT_EQ(out.names.size(), 1u);
    ASSERT_FALSE(*out.bodies[0]);
    EXPECT_EQ(out.bodies[0]->error(), "a byte body was sent twice under its key");

    // A body that came by upload is not replaced by the copy a failed upload sends after it.
    bodies.hold("d1-3", Bytes { 1 });
    bodies.hold("d1-3", Bytes { 2 }, false);
    bodies.post("d1-3", out.as("kept"));
    EXPECT_EQ(*out.bodies.back(), runtime::MessageBody(Bytes { 1 }));
}

TEST(PageBodies, WhatWaitsIsBoundedAndGoesWithTheDocument)
{
    PageBodies bodies(secret);
    HandedOn out;
    // Held bodies, by count: the oldest goes first.
    for (std::size_t i = 0; i <= PageBodies::max_held; ++i)
        bodies.hold("c-" + std::to_string(i), Bytes { static_cast<std::uint8_t>(i) });
    EXPECT_EQ(bodies.held(), PageBodies::max_held);
    bodies.post("c-1", out.as("kept"));
    EXPECT_EQ(*out.bodies.back(), runtime::MessageBody(Bytes { 1 }));

    // By bytes: an upload that would pass the limit of what waits is refused.
    bodies.clear();
    EXPECT_EQ(bodies.held(), 0u);
    bodies.hold("b-1", Bytes(PageBodies::max_held_bytes - 10));
    auto over = bodies.admit(address("b-2", "11"));
    ASSERT_FALSE(over);
    EXPECT_TRUE(over.error().refused);
    EXPECT_EQ(over.error().reason, "too many bytes of byte bodies are waiting for their messages");
    EXPECT_TRUE(bodies.admit(address("b-3", "10")));

    // A body that never comes holds up the calls behind it only so long.
    bodies.clear();
    out = HandedOn {};
    bodies.post("c-0", out.as("lost"));
    for (std::size_t i = 1; i < PageBodies::max_waiting; ++i)
        bodies.post(std::nullopt, out.as("behind"));
    EXPECT_TRUE(out.names.empty());
    bodies.post(std::nullopt, out.as("one too many"));
    ASSERT_EQ(out.names.size(), PageBodies::max_waiting + 1);
    EXPECT_EQ(out.names.front(), "lost");
    ASSERT_FALSE(*out.bodies.front());
    EXPECT_EQ(out.bodies.front()->error(), "no byte body came under its key");
    EXPECT_EQ(out.names.back(), "one too many");

    // The document goes: what waited goes unanswered.
    out = HandedOn {};
    bodies.post("c-9", out.as("gone"));
    bodies.clear();
    bodies.hold("c-9", Bytes { 1 });
    EXPECT_TRUE(out.names.empty());
    EXPECT_TRUE(bodies.idle());
}

TEST(PageBodies, AMessageThatClosesItsWebViewEndsTheHandingOn)
{
    auto bodies = std::make_unique<PageBodies>(secret);
    int handed = 0;
    bodies->post("k-1", [&](std::optional<runtime::MessageBody>) {
        ++handed;
        bodies.reset();
    });
    bodies->post(std::nullopt, [&](std::optional<runtime::MessageBody>) { ++handed; });
    bodies->hold("k-1", Bytes { 1 });
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(bodies, nullptr);
}

} // namespace
} // namespace gtktest

/*
 * Pins down the JSON text of an address record, the choice of addresses to advertise, and the
 * parsing of socket addresses. One test writes and rereads a record, and the others feed literal
 * input to a single function. Reading is lenient about member order and about known address kinds
 * it does not keep, but strict about everything in the refusal table.
 */
#include "p2p/address_record.hpp"
#include "socket_address.hpp"

#include <gtest/gtest.h>

namespace {

const std::string kId(64, 'a');

}  // namespace

TEST(p2p_AddressRecord, WritesIdBeforeAddrsAndReadsItBack) {
    p2p::AddressRecord record;
    record.id = p2p::EndpointId::from_text(kId).value();
    record.ip_addrs = {"192.0.2.7:4433", "127.0.0.1:4433"};
    std::string text = p2p::to_json(record);
    // Comparing the whole text fixes the member order and the order of the addresses, which a
    // round trip alone would not.
    EXPECT_EQ(text, R"({"id":")" + kId +
                        R"(","addrs":[{"Ip":"192.0.2.7:4433"},{"Ip":"127.0.0.1:4433"}]})");
    auto back = p2p::address_record_from_json(text);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, record);
}

TEST(p2p_AddressRecord, ReadsRelayAndCustomEntriesAndDropsThem) {
    // Here the id follows the addresses, so reading must not depend on the order that writing
    // uses.
    auto r = p2p::address_record_from_json(
        R"({"addrs":[{"Relay":"https://relay.example/"},{"Custom":{"id":1,"data":"x"}},{"Ip":"[::1]:9"}],"id":")" +
        kId + R"("})");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->ip_addrs, std::vector<std::string>{"[::1]:9"});
}

TEST(p2p_AddressRecord, RefusesWhatIsNotARecord) {
    struct Row {
        const char* name;
        std::string text;
    };
    // Rows after the first two stay close to a valid record, so each refusal points to one rule.
    const std::vector<Row> rows = {
        {"the loopback ticket", "sim://local"},
        {"not an object", "[]"},
        {"no id", R"({"addrs":[]})"},
        {"no addrs", R"({"id":")" + kId + R"("})"},
        {"short id", R"({"id":"abcd","addrs":[]})"},
        {"upper-case id", R"({"id":")" + std::string(64, 'A') + R"(","addrs":[]})"},
        {"duplicate id", R"({"id":")" + kId + R"(","id":")" + kId + R"(","addrs":[]})"},
        {"entry with two keys",
         R"({"id":")" + kId + R"(","addrs":[{"Ip":"1.2.3.4:5","Relay":"x"}]})"},
        {"unknown kind", R"({"id":")" + kId + R"(","addrs":[{"Tor":"x"}]})"},
        {"bad socket address", R"({"id":")" + kId + R"(","addrs":[{"Ip":"1.2.3.4"}]})"},
        {"port zero", R"({"id":")" + kId + R"(","addrs":[{"Ip":"1.2.3.4:0"}]})"},
        {"truncated", R"({"id":")" + kId},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(p2p::address_record_from_json(row.text).ok());
    }
}

TEST(p2p_AddressRecord, AdvertisesEachInterfaceOnceWithLoopbackLast) {
    std::vector<p2p::InterfaceAddress> found = {
        {"127.0.0.1", true}, {"192.168.1.20", false}, {"10.0.0.5", false}, {"192.168.1.20", false}};
    EXPECT_EQ(p2p::advertised_addresses(found, 4433),
              (std::vector<std::string>{"192.168.1.20:4433", "10.0.0.5:4433", "127.0.0.1:4433"}));
    // Loopback is added even when the interface list lacks it.
    EXPECT_EQ(p2p::advertised_addresses({{"10.0.0.5", false}}, 9),
              (std::vector<std::string>{"10.0.0.5:9", "127.0.0.1:9"}));
}

TEST(p2p_AddressRecord, SocketAddressesParseStrictly) {
    EXPECT_TRUE(p2p::parse_socket_address("127.0.0.1:1"));
    EXPECT_TRUE(p2p::parse_socket_address("[fe80::1]:65535"));
    // 65536 is one above the largest port, and an IPv6 address needs both brackets.
    for (const char* bad : {"127.0.0.1", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:1x", "host:80",
                            "[::1:80", "::1:80", "1.2.3:4"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(p2p::parse_socket_address(bad));
    }
}

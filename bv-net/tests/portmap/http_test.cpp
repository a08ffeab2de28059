#include "bv_net/portmap_http.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include <fmt/format.h>

#include "portmap/fakes.hpp"

namespace bv_net::portmap {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttp;

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(UrlParse, AcceptsTheUsualForms) {
  struct Case {
    std::string_view text;
    Url want;
  };
  const Case cases[] = {
      {"  HTTP://Router.lan  ", {"Router.lan", "/", 80}},
      {"http://192.168.1.1:5000/rootDesc.xml", {"192.168.1.1", "/rootDesc.xml", 5000}},
      {"http://admin:secret@10.0.0.1:+80/x?y=1", {"10.0.0.1", "/x?y=1", 80}},
      {"http://a@b@host", {"host", "/", 80}},
      {"http://h:0", {"h", "/", 0}},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.text);
    ASSERT_TRUE(url) << c.text << ": " << url.error().display();
    EXPECT_EQ(*url, c.want) << c.text;
  }
}

TEST(UrlParse, RefusesWithTheQuotedText) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"http://host:/", "UPnP: unsupported URL \"http://host:/\""},
      {"http://host:65536/", "UPnP: unsupported URL \"http://host:65536/\""},
      {"http://host:1x/", "UPnP: unsupported URL \"http://host:1x/\""},
      {"http:///path", "UPnP: unsupported URL \"http:///path\""},
      {"https://host/", "UPnP: unsupported URL \"https://host/\""},
      {" ftp://host/ ", "UPnP: unsupported URL \"ftp://host/\""},
      // A LAN device's text never reaches a request line with spaces, controls or high bytes.
      {"http://host/a b", "UPnP: unsupported URL \"http://host/a b\""},
      {"http://host/a\r\nX: y", "UPnP: unsupported URL \"http://host/a\\r\\nX: y\""},
      {"http://h\xC3\xA9st/", "UPnP: unsupported URL \"http://h\xC3\xA9st/\""},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.text);
    ASSERT_FALSE(url) << c.text;
    EXPECT_EQ(url.error().display(), c.message);
  }
}

TEST(HeaderValue, SkipsTheFirstLineAndMatchesAnyCase) {
  const std::string_view text =
      "HTTP/1.1 200 OK\r\nlocation: first\r\nno colon here\r\n\r\n  LOCATION : second  \r\n";
  EXPECT_EQ(header_value(text, "Location"), "first");
  EXPECT_EQ(header_value("Location: x\r\nServer: y\r\n", "location"), std::nullopt);
  EXPECT_EQ(header_value("HTTP/1.1 200\nX:\n", "x"), "");
  // The search goes on past an empty line.
  EXPECT_EQ(header_value("HTTP/1.1 200\r\n\r\nST: late\r\n", "st"), "late");
}

TEST(HttpResponseParse, ReadsBodiesAndReportsEachFault) {
  struct Case {
    const char* name;
    std::string_view bytes;
    bool final;
    // Empty want_body and want_error: the answer is incomplete.
    std::string_view want_body;
    std::string_view want_error;
    int want_status = 200;
  };
  const Case cases[] = {
      {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", false, "hello", ""},
      {"chunk extension", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n5;x=y\r\nhello\r\n0\r\n\r\n",
       false, "hello", ""},
      {"two chunks", "HTTP/1.1 200 OK\r\ntransfer-encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n+A\r\n0123456789\r\n0\r\n",
       false, "abc0123456789", ""},
      {"chunk size zz", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n", false, "",
       "UPnP: bad chunk size \"zz\""},
      {"chunk cut, final", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", true, "",
       "UPnP: truncated chunked body"},
      {"chunk cut", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", false, "", ""},
      {"no terminating chunk, final", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
       true, "", "UPnP: truncated chunked body"},
      {"length 10, 4 bytes, final", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd", true, "",
       "UPnP: truncated HTTP body"},
      {"length 10, 4 bytes", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd", false, "", ""},
      {"no length, final", "HTTP/1.1 404 Not Found\r\nServer: x\r\n\r\nall of it", true, "all of it",
       "", 404},
      {"no length", "HTTP/1.1 200 OK\r\n\r\nsome", false, "", ""},
      {"unusable length, final", "HTTP/1.1 200 OK\r\nContent-Length: ten\r\n\r\nbody", true, "body", ""},
      {"no head", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n", false, "", ""},
      {"no head, final", "HTTP/1.1 200 OK\r\n", true, "", "UPnP: HTTP response without headers"},
      {"status word only", "HTTP/1.1\r\n\r\n", false, "", "UPnP: bad HTTP status line"},
      {"not HTTP", "SIP/2.0 200 OK\r\n\r\n", false, "", "UPnP: bad HTTP status line"},
      {"status too big", "HTTP/1.1 70000 OK\r\n\r\n", false, "", "UPnP: bad HTTP status line"},
      {"status with plus", "HTTP/1.0 +500 Error\r\nContent-Length: 0\r\n\r\n", false, "", "", 500},
  };
  for (const auto& c : cases) {
    const auto r = parse_http_response(bytes_of(c.bytes), c.final);
    if (!c.want_error.empty()) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().display(), c.want_error) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error().display();
    if (c.want_body.empty() && c.want_status == 200) {
      EXPECT_FALSE(*r) << c.name << " should be incomplete";
      continue;
    }
    ASSERT_TRUE(*r) << c.name;
    EXPECT_EQ((*r)->status, c.want_status) << c.name;
    EXPECT_EQ((*r)->body, c.want_body) << c.name;
  }
}

TEST(HttpResponseParse, ReplacesInvalidUtf8InTheBody) {
  const auto r = parse_http_response(bytes_of("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\na\xFF" "b"), false);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->body, "a\xEF\xBF\xBD" "b");
}

Url url_for(const FakeHttp& server, std::string path = "/") {
  return Url{"127.0.0.1", std::move(path), server.port()};
}

TEST(HttpRequest, WritesTheRequestAndReadsAHeadInPieces) {
  FakeHttp server([](const std::string&) {
    return FakeHttp::Reply{{"HTTP/1.1 20", "0 OK\r\nContent-Le", "ngth: 2\r\n\r", "\nok"}, false};
  });
  const std::pair<std::string, std::string> headers[] = {{"SOAPAction", "\"x#y\""}};
  const auto r = http_request(url_for(server, "/ctl"), "POST", headers, "<b/>", 2s);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "ok");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], fmt::format("POST /ctl HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n"
                                     "User-Agent: OpenBV/1.0 UPnP/1.1\r\nSOAPAction: \"x#y\"\r\n"
                                     "Content-Length: 4\r\n\r\n<b/>",
                                     server.port()));
}

TEST(HttpRequest, GetCarriesNoContentLength) {
  FakeHttp server([](const std::string&) { return testing::http_ok("x"); });
  ASSERT_TRUE(http_request(url_for(server), "GET", {}, {}, 2s));
  EXPECT_EQ(server.requests().at(0).find("Content-Length"), std::string::npos);
}

TEST(HttpRequest, ReadsAnUnsizedBodyUntilTheRouterCloses) {
  FakeHttp server([](const std::string&) {
    return FakeHttp::Reply{{"HTTP/1.1 200 OK\r\n\r\npart one, ", "part two"}, false};
  });
  const auto r = http_request(url_for(server), "GET", {}, {}, 2s);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->body, "part one, part two");
}

TEST(HttpRequest, ReportsATruncatedBody) {
  FakeHttp server([](const std::string&) {
    return FakeHttp::Reply{{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd"}, false};
  });
  const auto r = http_request(url_for(server), "GET", {}, {}, 2s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "UPnP: truncated HTTP body");
}

TEST(HttpRequest, TimesOutWhenTheAnswerNeverCompletes) {
  FakeHttp server([](const std::string&) {
    return FakeHttp::Reply{{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc"}, true};
  });
  const auto start = std::chrono::steady_clock::now();
  const auto r = http_request(url_for(server), "GET", {}, {}, 300ms);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), PortMapError::timeout());
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 2s);
}

TEST(HttpRequest, ConnectionRefusedIsANetworkError) {
  // A port that was just free: bind, read the port, close.
  const int fd = testing::bind_loopback(SOCK_STREAM);
  const std::uint16_t port = testing::bound_port(fd);
  ::close(fd);
  const auto r = http_request(Url{"127.0.0.1", "/", port}, "GET", {}, {}, 1s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, PortMapError::Kind::Io);
  EXPECT_EQ(r.error().display().rfind("network error: ", 0), 0u);
}

}  // namespace
}  // namespace bv_net::portmap

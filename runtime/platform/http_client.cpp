// HTTP requests through libcurl. The library is loaded at the first
// request: it and the libraries it brings (TLS, name lookup, compression)
// would cost every start-up a few milliseconds that most sessions never use.
// The transfer runs on a multi handle that the loop here drives, so it
// looks at Ctrl-C and at the idle bound between waits of a tenth of a
// second at most.
#include "runtime/platform/http_client.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include "runtime/platform/fault_signals.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>

namespace qor::platform {

namespace {

// Connecting may take a minute (the idle bound of the request holds then
// too); the most redirects followed.
constexpr long connect_seconds = 60;
constexpr long max_redirects = 20;
// The longest one wait for the network may block: Ctrl-C asking for a halt
// ends a transfer within this many milliseconds.
constexpr int wake_ms = 100;

// Headers libcurl would add of its own: an empty value removes them, so
// the request carries only what the caller gives.
constexpr std::string_view own_headers[] = {"Accept", "Expect", "Content-Type"};

// The entry points of libcurl used here.
struct Curl {
    CURLcode (*global_init)(long) = nullptr;
    CURL* (*easy_init)() = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    const char* (*easy_strerror)(CURLcode) = nullptr;
    curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
    void (*slist_free_all)(curl_slist*) = nullptr;
    CURLM* (*multi_init)() = nullptr;
    CURLMcode (*multi_add_handle)(CURLM*, CURL*) = nullptr;
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*) = nullptr;
    CURLMcode (*multi_perform)(CURLM*, int*) = nullptr;
    CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned int, int, int*) = nullptr;
    CURLMsg* (*multi_info_read)(CURLM*, int*) = nullptr;
    CURLMcode (*multi_cleanup)(CURLM*) = nullptr;
};

// Loads libcurl and initialises it, once; nullptr when it cannot be had.
// The library stays loaded for the rest of the process.
const Curl* load_curl() {
    static const Curl* const loaded = []() -> const Curl* {
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        static Curl c;
        bool found = true;
        const auto find = [&](auto& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(library, name));
            found = found && entry != nullptr;
        };
        find(c.global_init, "curl_global_init");
        find(c.easy_init, "curl_easy_init");
        find(c.easy_setopt, "curl_easy_setopt");
        find(c.easy_getinfo, "curl_easy_getinfo");
        find(c.easy_cleanup, "curl_easy_cleanup");
        find(c.easy_strerror, "curl_easy_strerror");
        find(c.slist_append, "curl_slist_append");
        find(c.slist_free_all, "curl_slist_free_all");
        find(c.multi_init, "curl_multi_init");
        find(c.multi_add_handle, "curl_multi_add_handle");
        find(c.multi_remove_handle, "curl_multi_remove_handle");
        find(c.multi_perform, "curl_multi_perform");
        find(c.multi_poll, "curl_multi_poll");
        find(c.multi_info_read, "curl_multi_info_read");
        find(c.multi_cleanup, "curl_multi_cleanup");
        if (!found || c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
        return &c;
    }();
    return loaded;
}

struct EasyDeleter {
    const Curl* curl;
    void operator()(CURL* h) const { curl->easy_cleanup(h); }
};
struct ListDeleter {
    const Curl* curl;
    void operator()(curl_slist* l) const { curl->slist_free_all(l); }
};

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

// The header list in the caller's order, then the removals of libcurl's own
// headers that the caller did not set.
curl_slist* header_list(const Curl& curl, const std::vector<HttpHeader>& headers) {
    curl_slist* list = nullptr;
    auto add = [&](const std::string& line) {
        curl_slist* grown = curl.slist_append(list, line.c_str());
        if (grown) list = grown;
    };
    for (const HttpHeader& h : headers) {
        // A header with an empty value is sent as "Name;" in libcurl's notation.
        add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
    }
    for (std::string_view own : own_headers) {
        bool given = false;
        for (const HttpHeader& h : headers) given = given || same_name(h.name, own);
        if (!given) add(std::string(own) + ":");
    }
    return list;
}

// The sink and what the body callback needs to tell it the announced size.
struct BodyTarget {
    const Curl* curl;
    CURL* easy;
    HttpBodySink* sink;
    bool told = false;
};

size_t on_body(char* data, size_t size, size_t count, void* target) {
    auto& t = *static_cast<BodyTarget*>(target);
    if (!t.told) {
        t.told = true;
        curl_off_t announced = -1;
        if (t.curl->easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0)
            t.sink->expect(static_cast<uint64_t>(announced));
    }
    const size_t n = size * count;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    return t.sink->take({bytes, n}) ? n : 0;
}

// Keeps the header lines of the latest response: a status line starts a
// new response (after a redirect or an interim 100), the blank line that
// ends the headers is dropped.
size_t on_header(char* data, size_t size, size_t count, void* target) {
    const size_t n = size * count;
    auto& text = *static_cast<std::string*>(target);
    const std::string_view line(data, n);
    if (line.starts_with("HTTP/")) text.clear();
    else if (line != "\r\n" && line != "\n") text.append(line);
    return n;
}

// A multi handle driving one easy handle; the easy handle is taken off it
// before it goes.
class Transfer {
public:
    Transfer(const Curl& curl, CURL* easy) : curl_(curl), easy_(easy), multi_(curl.multi_init()) {
        added_ = multi_ && curl.multi_add_handle(multi_, easy) == CURLM_OK;
    }
    ~Transfer() {
        if (added_) curl_.multi_remove_handle(multi_, easy_);
        if (multi_) curl_.multi_cleanup(multi_);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Why the transfer was ended here, or nullptr.
    [[nodiscard]] const char* ended_here() const { return ended_here_; }
    [[nodiscard]] bool interrupted() const { return interrupted_; }

    // Runs the transfer to its end: libcurl's result, or a failure when it
    // was ended here.
    CURLcode run(int idle_ms) {
        if (!added_) return end_here("cannot start a request");
        using clock = std::chrono::steady_clock;
        curl_off_t moved = -1;
        clock::time_point last_move = clock::now();
        for (;;) {
            int running = 0;
            if (curl_.multi_perform(multi_, &running) != CURLM_OK) return end_here("the transfer failed");
            if (running == 0) return result();
            if (interrupt_pending) {
                interrupted_ = true;
                return end_here("interrupted");
            }
            // A byte in or out since the last look starts the idle time anew.
            const curl_off_t now_moved = bytes_moved();
            if (now_moved != moved) {
                moved = now_moved;
                last_move = clock::now();
            } else if (clock::now() - last_move >= std::chrono::milliseconds(idle_ms)) {
                return end_here("timeout");
            }
            curl_.multi_poll(multi_, nullptr, 0, wake_ms, nullptr);
        }
    }

private:
    CURLcode end_here(const char* reason) {
        ended_here_ = reason;
        return CURLE_ABORTED_BY_CALLBACK;
    }

    // The bytes of headers and body received and of the body sent so far.
    curl_off_t bytes_moved() const {
        curl_off_t down = 0, up = 0;
        long headers = 0;
        curl_.easy_getinfo(easy_, CURLINFO_SIZE_DOWNLOAD_T, &down);
        curl_.easy_getinfo(easy_, CURLINFO_SIZE_UPLOAD_T, &up);
        curl_.easy_getinfo(easy_, CURLINFO_HEADER_SIZE, &headers);
        return down + up + headers;
    }

    CURLcode result() const {
        int left = 0;
        while (const CURLMsg* msg = curl_.multi_info_read(multi_, &left))
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) return msg->data.result;
        return CURLE_FAILED_INIT;
    }

    const Curl& curl_;
    CURL* easy_;
    CURLM* multi_;
    bool added_ = false;
    bool interrupted_ = false;
    const char* ended_here_ = nullptr;
};

}  // namespace

HttpResponse http_perform(const HttpRequest& request, HttpBodySink& body) {
    HttpResponse response;
    const Curl* const curl = load_curl();
    if (!curl) {
        response.reason = "cannot load libcurl";
        return response;
    }
    const std::unique_ptr<CURL, EasyDeleter> easy(curl->easy_init(), EasyDeleter{curl});
    if (!easy) {
        response.reason = "cannot start a request";
        return response;
    }
    CURL* h = easy.get();
    const std::unique_ptr<curl_slist, ListDeleter> headers(header_list(*curl, request.headers), ListDeleter{curl});
    char error_text[CURL_ERROR_SIZE] = {};

    curl->easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl->easy_setopt(h, CURLOPT_MAXREDIRS, max_redirects);
    curl->easy_setopt(h, CURLOPT_CONNECTTIMEOUT, connect_seconds);
    curl->easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl->easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    BodyTarget target{curl, h, &body};
    curl->easy_setopt(h, CURLOPT_WRITEDATA, &target);
    curl->easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl->easy_setopt(h, CURLOPT_HEADERDATA, &response.headers);

    if (request.method == "GET") {
        curl->easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl->easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        if (request.method != "POST") curl->easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.body || request.method == "POST") {
            // The bytes go as they are (binary-safe: the size is given).
            static const uint8_t empty[1] = {0};
            const uint8_t* bytes = request.body && !request.body->empty() ? request.body->data() : empty;
            const curl_off_t size = request.body ? static_cast<curl_off_t>(request.body->size()) : 0;
            curl->easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size);
            curl->easy_setopt(h, CURLOPT_POSTFIELDS, bytes);
        }
    }

    Transfer transfer(*curl, h);
    const CURLcode done = transfer.run(request.idle_timeout_ms);
    if (done != CURLE_OK) {
        response.interrupted = transfer.interrupted();
        response.reason = transfer.ended_here() ? transfer.ended_here()
                          : error_text[0]       ? error_text
                                                : curl->easy_strerror(done);
        return response;
    }
    long status = 0;
    curl->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    response.ok = true;
    return response;
}

}  // namespace qor::platform

/*
 * Performs one blocking GET over libcurl, with a size cap and a time-out for silence. Each call
 * builds its own handles and a Transfer on the stack, so calls share only the one-time library
 * set-up. The callbacks run on the calling thread inside curl_multi_perform, where they fill the
 * body and stamp the time of the last progress. The loop in get() reads that stamp to decide
 * whether to wait on or give up. Once the transfer ends, libcurl's result becomes either an
 * HttpsError or a response.
 */
#include "Updates/Network/HttpsClient.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

namespace norvane::Updates {

namespace {

constexpr const char* kOnlyHttps = "only https addresses are fetched";

// libcurl's global set-up must be complete before handles are made; call_once makes concurrent
// first requests wait for it.
void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isHttps(const std::string& url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size()) {
        return false;
    }
    return std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
    });
}

// The state libcurl hands back to the callbacks through their user pointer. It must stay in place
// until the transfer is over.
struct Transfer {
    std::size_t limit = 0;
    std::vector<std::uint8_t> body;
    bool overLimit = false;
    // Starts at construction, so time spent connecting already counts as silence.
    std::chrono::steady_clock::time_point lastProgress = std::chrono::steady_clock::now();
    curl_off_t lastReceived = 0;
};

std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const auto n = size * count;
    t.lastProgress = std::chrono::steady_clock::now();
    // Room for one byte beyond the limit, which tells a full body from an oversized one. With a
    // limit of 10 and 8 bytes held, a piece of 5 has room for 3; the body reaches 11 and the
    // transfer stops. A body of exactly 10 passes.
    const auto room = t.limit + 1 - t.body.size();
    const auto kept = std::min(n, room);
    t.body.insert(t.body.end(), data, data + kept);
    if (t.body.size() > t.limit) {
        // Stops the transfer: a short count is an error for libcurl.
        t.overLimit = true;
        return 0;
    }
    return n;
}

// Header contents are dropped; their arrival, redirects included, just restarts the stall clock.
// The full count must be returned or libcurl would abort.
std::size_t receiveHeader(char* /*data*/, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->lastProgress = std::chrono::steady_clock::now();
    return size * count;
}

int progress(void* user, curl_off_t received, curl_off_t /*total*/, curl_off_t /*upTotal*/,
             curl_off_t /*up*/) {
    auto& t = *static_cast<Transfer*>(user);
    // libcurl also calls this while nothing moves, so only a changed count is progress. Stamping
    // each call would keep a dead connection from timing out.
    if (received != t.lastReceived) {
        t.lastReceived = received;
        t.lastProgress = std::chrono::steady_clock::now();
    }
    return 0;
}

struct EasyDeleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

HttpsClient::HttpsClient(HttpsOptions options) : options_(std::move(options)) {}

HttpsResponse HttpsClient::get(const std::string& url, std::size_t bodyLimit) const {
    if (!isHttps(url)) {
        throw HttpsError(HttpsError::Kind::refusedAddress, kOnlyHttps);
    }
    initialiseOnce();
    // Owned from here on, so the throws below release both handles.
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) {
        throw HttpsError(HttpsError::Kind::transport, "the network library could not be started");
    }
    std::unique_ptr<curl_slist, ListDeleter> headers(
        curl_slist_append(nullptr, "Cache-Control: no-cache"));
    // The append returns the head of the extended list, so the old pointer is released first;
    // otherwise reset would free a list still in use.
    headers.reset(curl_slist_append(headers.release(), "Pragma: no-cache"));

    Transfer transfer;
    transfer.limit = bodyLimit;
    char errorText[CURL_ERROR_SIZE] = {};
    // Kept at 1 or more because libcurl reads 0 as its own default connect time-out. A stall
    // time-out of half a millisecond would otherwise round down to 0.
    const auto stallMs = std::max<long>(
        1,
        static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(options_.stallTimeout).count()));

    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(options_.maxRedirects));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals, which matters when requests run on several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, stallMs);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, receiveHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    // The progress callback is not called unless this is switched off.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    if (options_.trustedCertificates) {
        // libcurl copies the bytes, so the local blob may go out of scope before the transfer
        // starts.
        curl_blob blob{const_cast<char*>(options_.trustedCertificates->data()),
                       options_.trustedCertificates->size(), CURL_BLOB_COPY};
        curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
        // Clears the default certificate directory, so that the given certificates replace the
        // system's and do not add to them.
        curl_easy_setopt(e, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    }

    curl_multi_add_handle(multi.get(), e);
    // The multi interface lets the stall time-out be measured to the
    // millisecond; libcurl's own low-speed limit counts whole seconds.
    int running = 1;
    while (running > 0) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            break;
        }
        // Tested before the silence check, so a transfer that has just finished is not reported as
        // timed out.
        if (running == 0) {
            break;
        }
        const auto quiet = std::chrono::steady_clock::now() - transfer.lastProgress;
        if (quiet >= options_.stallTimeout) {
            curl_multi_remove_handle(multi.get(), e);
            throw HttpsError(HttpsError::Kind::timedOut, "the request timed out");
        }
        // Waits for activity no longer than the time left, within 1 to 100 ms. With 13 seconds
        // left it waits up to 100 ms, with 40 ms left up to 40; the lower bound avoids spinning on
        // a fraction of a millisecond.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(options_.stallTimeout - quiet)
                .count();
        curl_multi_poll(multi.get(), nullptr, 0,
                        static_cast<int>(std::clamp<long long>(left, 1, 100)), nullptr);
    }

    CURLcode result = CURLE_OK;
    int queued = 0;
    // The result is copied out here because a message does not outlive the removal of its handle.
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE) {
            result = message->data.result;
        }
    }
    curl_multi_remove_handle(multi.get(), e);

    // A write error caused by the size cap is not a failure: the caller gets the body with its one
    // extra byte and can tell from the length.
    if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && transfer.overLimit)) {
        // A redirect to another scheme ends here, as the first address was already checked, and
        // gets the same error.
        if (result == CURLE_UNSUPPORTED_PROTOCOL) {
            throw HttpsError(HttpsError::Kind::refusedAddress, kOnlyHttps);
        }
        if (result == CURLE_OPERATION_TIMEDOUT) {
            throw HttpsError(HttpsError::Kind::timedOut, "the request timed out");
        }
        // The buffer starts zeroed, so an empty one means libcurl left no detail and the general
        // text for the code is used.
        throw HttpsError(HttpsError::Kind::transport,
                         errorText[0] != '\0' ? errorText : curl_easy_strerror(result));
    }
    HttpsResponse response;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(transfer.body);
    return response;
}

}  // namespace norvane::Updates

#pragma once
// A name server for tests, installed as the process's host resolver while it lives: it
// answers the names it was given, reports every other name as not found, and keeps the
// names it was told to hang on waiting until release(), like a server that never answers.

#include "net/hostlookup.h"
#include "net/socketerrors.h"

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace korvex::test {

class FakeNameServer final {
public:
    FakeNameServer() : m_state(std::make_shared<State>()) {
        m_previous = setHostResolver(
            [state = m_state](const std::string& name) { return state->resolve(name); });
    }
    // Lets hanging lookups go (their answers are dropped by then) and puts the old resolver back.
    ~FakeNameServer() {
        release();
        setHostResolver(std::move(m_previous));
    }
    FakeNameServer(const FakeNameServer&) = delete;
    FakeNameServer& operator=(const FakeNameServer&) = delete;

    void answer(const std::string& name, const std::string& dotted) {
        const std::lock_guard lock(m_state->mutex);
        m_state->answers[name] = inet_addr(dotted.c_str());
    }
    void hang(const std::string& name) {
        const std::lock_guard lock(m_state->mutex);
        m_state->hanging.insert(name);
    }
    // Hanging lookups, present and future, answer now.
    void release() {
        const std::lock_guard lock(m_state->mutex);
        m_state->released = true;
        m_state->changed.notify_all();
    }
    // Waits (a few seconds at most) until `count` lookups hang here at once.
    bool waitUntilHanging(int count) {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, std::chrono::seconds(10),
                                         [&] { return m_state->waiting >= count; });
    }
    // Waits (a few seconds at most) until `count` lookups have returned or thrown.
    bool waitUntilAnswered(int count) {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, std::chrono::seconds(10),
                                         [&] { return m_state->answered >= count; });
    }
    // Every name asked, in order.
    std::vector<std::string> asked() const {
        const std::lock_guard lock(m_state->mutex);
        return m_state->asked;
    }
    // The threads the lookups ran on, in order.
    std::vector<std::thread::id> threads() const {
        const std::lock_guard lock(m_state->mutex);
        return m_state->threads;
    }

private:
    // Shared with the resolver, which may outlive this object on a worker thread.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::map<std::string, std::uint32_t> answers;
        std::set<std::string> hanging;
        bool released = false;
        int waiting = 0;
        int answered = 0;
        std::vector<std::string> asked;
        std::vector<std::thread::id> threads;

        std::uint32_t resolve(const std::string& name) {
            std::unique_lock lock(mutex);
            asked.push_back(name);
            threads.push_back(std::this_thread::get_id());
            if (hanging.count(name) != 0) {
                ++waiting;
                changed.notify_all();
                changed.wait(lock, [this] { return released; });
                --waiting;
            }
            ++answered;
            changed.notify_all();
            const auto found = answers.find(name);
            if (found == answers.end())
                throw SocketError("WSocketResolveHost: Cannot convert host address '" + name +
                                      "', Error #" + std::to_string(kHostNotFound),
                                  kHostNotFound);
            return found->second;
        }
    };

    std::shared_ptr<State> m_state;
    HostResolver m_previous;
};

} // namespace korvex::test

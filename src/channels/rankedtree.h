#pragma once
// An ordered set that also knows positions: a treap whose nodes count their subtree, so the
// rank of an element and the element at a rank are found in O(log n) (expected), and insert
// and erase are O(log n) with no shifting of later elements. Keys must be unique under Less.
// Nodes live in one vector and are named by stable handles; priorities come from a hash of
// a counter, so the shape is deterministic.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace korvex {

template <typename T, typename Less> class RankedTree final {
public:
    using Handle = std::uint32_t;
    static constexpr Handle kNone = std::numeric_limits<Handle>::max();

    explicit RankedTree(Less less = Less{}) : m_less(std::move(less)) {}

    std::size_t size() const { return sizeOf(m_root); }
    bool empty() const { return m_root == kNone; }

    // Number of elements ordered before value (its row if it were inserted).
    std::size_t rankOfValue(const T& value) const {
        std::size_t rank = 0;
        for (Handle t = m_root; t != kNone;) {
            if (m_less(m_nodes[t].value, value)) {
                rank += sizeOf(m_nodes[t].left) + 1;
                t = m_nodes[t].right;
            } else {
                t = m_nodes[t].left;
            }
        }
        return rank;
    }
    std::size_t rankOf(Handle h) const { return rankOfValue(m_nodes[h].value); }

    const T& value(Handle h) const { return m_nodes[h].value; }

    // Precondition: rank < size().
    const T& at(std::size_t rank) const {
        Handle t = m_root;
        for (;;) {
            const std::size_t left = sizeOf(m_nodes[t].left);
            if (rank < left) {
                t = m_nodes[t].left;
            } else if (rank == left) {
                return m_nodes[t].value;
            } else {
                rank -= left + 1;
                t = m_nodes[t].right;
            }
        }
    }

    Handle insert(T value) {
        const Handle h = allocate(std::move(value));
        m_root = insertAt(m_root, h);
        return h;
    }

    // Takes the element out; its handle may be reused by a later insert.
    T erase(Handle h) {
        m_root = eraseAt(m_root, h);
        m_free.push_back(h);
        return std::move(m_nodes[h].value);
    }

    // Replaces an element by one that sorts into the same place (same rank among the others).
    void replaceInPlace(Handle h, T value) { m_nodes[h].value = std::move(value); }

    void clear() {
        m_nodes.clear();
        m_free.clear();
        m_root = kNone;
    }

    // Visits every element in order.
    template <typename Visit> void forEach(Visit&& visit) const {
        std::vector<Handle> stack;
        for (Handle t = m_root; t != kNone || !stack.empty();) {
            if (t != kNone) {
                stack.push_back(t);
                t = m_nodes[t].left;
            } else {
                t = stack.back();
                stack.pop_back();
                visit(m_nodes[t].value);
                t = m_nodes[t].right;
            }
        }
    }

private:
    struct Node {
        T value;
        Handle left = kNone;
        Handle right = kNone;
        std::uint32_t size = 1;
        std::uint32_t priority = 0;
    };

    std::size_t sizeOf(Handle t) const { return t == kNone ? 0 : m_nodes[t].size; }
    void update(Handle t) {
        m_nodes[t].size =
            static_cast<std::uint32_t>(1 + sizeOf(m_nodes[t].left) + sizeOf(m_nodes[t].right));
    }

    Handle allocate(T value) {
        // splitmix64 of a counter: well spread, and the same every run.
        std::uint64_t z = (++m_counter) * 0x9E3779B97F4A7C15ULL;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        Node node{std::move(value), kNone, kNone, 1, static_cast<std::uint32_t>(z >> 32)};
        if (!m_free.empty()) {
            const Handle h = m_free.back();
            m_free.pop_back();
            m_nodes[h] = std::move(node);
            return h;
        }
        m_nodes.push_back(std::move(node));
        return static_cast<Handle>(m_nodes.size() - 1);
    }

    // Splits t into the elements before key (left) and the rest (right).
    void split(Handle t, const T& key, Handle& left, Handle& right) {
        if (t == kNone) {
            left = right = kNone;
            return;
        }
        if (m_less(m_nodes[t].value, key)) {
            Handle rest = kNone;
            split(m_nodes[t].right, key, rest, right);
            m_nodes[t].right = rest;
            left = t;
        } else {
            Handle rest = kNone;
            split(m_nodes[t].left, key, left, rest);
            m_nodes[t].left = rest;
            right = t;
        }
        update(t);
    }

    // Every element of a sorts before every element of b.
    Handle merge(Handle a, Handle b) {
        if (a == kNone)
            return b;
        if (b == kNone)
            return a;
        if (m_nodes[a].priority > m_nodes[b].priority) {
            m_nodes[a].right = merge(m_nodes[a].right, b);
            update(a);
            return a;
        }
        m_nodes[b].left = merge(a, m_nodes[b].left);
        update(b);
        return b;
    }

    Handle insertAt(Handle t, Handle n) {
        if (t == kNone)
            return n;
        if (m_nodes[n].priority > m_nodes[t].priority) {
            Handle left = kNone;
            Handle right = kNone;
            split(t, m_nodes[n].value, left, right);
            m_nodes[n].left = left;
            m_nodes[n].right = right;
            update(n);
            return n;
        }
        if (m_less(m_nodes[n].value, m_nodes[t].value)) {
            const Handle child = insertAt(m_nodes[t].left, n);
            m_nodes[t].left = child;
        } else {
            const Handle child = insertAt(m_nodes[t].right, n);
            m_nodes[t].right = child;
        }
        update(t);
        return t;
    }

    Handle eraseAt(Handle t, Handle h) {
        if (t == h)
            return merge(m_nodes[t].left, m_nodes[t].right);
        if (m_less(m_nodes[h].value, m_nodes[t].value)) {
            const Handle child = eraseAt(m_nodes[t].left, h);
            m_nodes[t].left = child;
        } else {
            const Handle child = eraseAt(m_nodes[t].right, h);
            m_nodes[t].right = child;
        }
        update(t);
        return t;
    }

    Less m_less;
    std::vector<Node> m_nodes;
    std::vector<Handle> m_free;
    Handle m_root = kNone;
    std::uint64_t m_counter = 0;
};

} // namespace korvex

#pragma once

#include <bitset>
#include <initializer_list>

// A set of the numbers 0 to 255 (question numbers of wrong and remedy sets). A number
// outside that range is never a member: adding it does nothing and asking for it is false,
// so a damaged id can never index past the set.
class TIntSet {
public:
    TIntSet() = default;
    TIntSet(std::initializer_list<long long> values)
    {
        for (long long v : values)
            insert(v);
    }

    static constexpr bool inRange(long long n) { return n >= 0 && n <= 255; }

    bool contains(long long n) const { return inRange(n) && m_bits.test(size_t(n)); }
    // False when n is out of range and was not added.
    bool insert(long long n)
    {
        if (!inRange(n))
            return false;
        m_bits.set(size_t(n));
        return true;
    }
    void remove(long long n)
    {
        if (inRange(n))
            m_bits.reset(size_t(n));
    }
    bool isEmpty() const { return m_bits.none(); }
    int count() const { return int(m_bits.count()); }
    void clear() { m_bits.reset(); }
    bool operator==(const TIntSet &other) const = default;

private:
    std::bitset<256> m_bits;
};

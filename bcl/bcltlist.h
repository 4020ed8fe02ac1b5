// BCL_Cnr_TList<T>: a doubly linked list of 4-byte values (numbers or
// pointers) with one built-in cursor. Values are copied in; for pointer
// instances the list frees only its nodes, never the objects pointed to.
//
// Every operation that adds an element makes it current; deleting moves the
// cursor to the following element, else to the preceding one. `current` is
// null exactly when the list is empty, and `position` is then -1.
#ifndef BCLTLIST_H
#define BCLTLIST_H

#include <new>

#include "bclobj.h"

class BCL_Cnr : public BCL_Object {
public:
    BCL_Cnr() = default;
    virtual ~BCL_Cnr();

    // The number of values held.
    INT QueryCount() const { return count; }

protected:
    INT count = 0;
};

template <class T>
struct TListNode {
    T value;
    TListNode* next;
    TListNode* prev;
};

// The signature texts with which an instance records its errors spell the
// instance's element type. Each instance declares them once with
// BCL_TLIST_ORIGINS(type, "type as spelled").
template <class T>
struct BCL_TListOrigins;

#define BCL_TLIST_SIG(TYPE, TAIL) "BCL_Cnr_TList<" TYPE ">::" TAIL
#define BCL_TLIST_ORIGINS(T, TYPE)                                                  \
    template <>                                                                     \
    struct BCL_TListOrigins<T> {                                                    \
        static constexpr const CHAR* GotoHead = BCL_TLIST_SIG(TYPE, "GotoHead()");   \
        static constexpr const CHAR* GotoTail = BCL_TLIST_SIG(TYPE, "GotoTail()");   \
        static constexpr const CHAR* GotoNext = BCL_TLIST_SIG(TYPE, "GotoNext()");   \
        static constexpr const CHAR* GotoPrev = BCL_TLIST_SIG(TYPE, "GotoPrev()");   \
        static constexpr const CHAR* Find = BCL_TLIST_SIG(TYPE, "Find(" TYPE ")");   \
        static constexpr const CHAR* Insert = BCL_TLIST_SIG(TYPE, "Insert(" TYPE ")"); \
        static constexpr const CHAR* Append = BCL_TLIST_SIG(TYPE, "Append(" TYPE ")"); \
        static constexpr const CHAR* Update = BCL_TLIST_SIG(TYPE, "Update(" TYPE ")"); \
        static constexpr const CHAR* Delete = BCL_TLIST_SIG(TYPE, "Delete()");       \
        static constexpr const CHAR* DeleteAll = BCL_TLIST_SIG(TYPE, "DeleteAll()"); \
        static constexpr const CHAR* QueryData = BCL_TLIST_SIG(TYPE, "QueryData(" TYPE "*)"); \
    }

constexpr const CHAR* BCL_TLIST_SOURCE = "d:\\source\\bcl110\\bcltlist";

namespace BCL_TListDetail {
// Origins of this unit's recordings: identifiers of each recording call in
// the library's error interface, kept as they were numbered; not positions
// in this file. A struct rather than a namespace, so that the template can
// name it through a member alias.
struct TListOrigin {
    static constexpr INT GOTO_HEAD = 66;
    static constexpr INT GOTO_TAIL = 82;
    static constexpr INT GOTO_NEXT_EMPTY = 99;
    static constexpr INT GOTO_NEXT_AT_TAIL = 114;
    static constexpr INT GOTO_PREV_EMPTY = 125;
    static constexpr INT GOTO_PREV_AT_HEAD = 140;
    static constexpr INT FIND = 183;
    static constexpr INT INSERT = 240;
    static constexpr INT APPEND = 284;
    static constexpr INT UPDATE = 328;
    static constexpr INT DELETE_CURRENT = 388; // not DELETE: a Windows macro
    static constexpr INT DELETE_ALL = 399;
    static constexpr INT QUERY_DATA = 418;
};
} // namespace BCL_TListDetail

template <class T>
class BCL_Cnr_TList : public BCL_Cnr {
    static_assert(sizeof(T) == 4 || sizeof(T) == sizeof(void*),
                  "list elements are 4-byte values or pointers");
    using Node = TListNode<T>;
    using Signature = BCL_TListOrigins<T>;
    using Origin = BCL_TListDetail::TListOrigin;

public:
    BCL_Cnr_TList() = default;
    BCL_Cnr_TList(const BCL_Cnr_TList&) = delete;
    BCL_Cnr_TList& operator=(const BCL_Cnr_TList&) = delete;

    virtual ~BCL_Cnr_TList() { BCL_Cnr_TList::DeleteAll(); }

    virtual INT IsHead() { return current == head; }
    virtual INT IsTail() { return current == tail; }

    virtual INT GotoHead()
    {
        if (!head)
            Fail(BERR_CNR_EMPTY, Signature::GotoHead, Origin::GOTO_HEAD);
        current = head;
        position = 0;
        if (!current)
            position = -1;
        return current != nullptr;
    }

    virtual INT GotoTail()
    {
        if (!head)
            Fail(BERR_CNR_EMPTY, Signature::GotoTail, Origin::GOTO_TAIL);
        current = tail;
        position = count - 1;
        return current != nullptr;
    }

    virtual INT GotoNext()
    {
        if (!head)
            return Fail(BERR_CNR_EMPTY, Signature::GotoNext, Origin::GOTO_NEXT_EMPTY);
        if (!current->next)
            return Fail(BERR_CNR_END, Signature::GotoNext, Origin::GOTO_NEXT_AT_TAIL);
        current = current->next;
        ++position;
        return 1;
    }

    virtual INT GotoPrev()
    {
        if (!head)
            return Fail(BERR_CNR_EMPTY, Signature::GotoPrev, Origin::GOTO_PREV_EMPTY);
        if (!current->prev)
            return Fail(BERR_CNR_END, Signature::GotoPrev, Origin::GOTO_PREV_AT_HEAD);
        current = current->prev;
        --position;
        return 1;
    }

    virtual INT GotoPos(INT n)
    {
        INT result = GotoHead();
        for (INT i = 0; result && i < n; ++i)
            result = GotoNext();
        return result;
    }

    virtual INT Find(T value)
    {
        INT steps = 0;
        for (Node* node = current; node; node = node->next, ++steps) {
            if (node->value == value) {
                current = node;
                position += steps;
                return 1;
            }
        }
        return Fail(BERR_CNR_NOT_FOUND, Signature::Find, Origin::FIND);
    }

    virtual INT Insert(T value)
    {
        Node* node = new (std::nothrow) Node{value, nullptr, nullptr};
        if (!node)
            return Fail(BERR_NO_MEMORY, Signature::Insert, Origin::INSERT);
        if (!current) {
            head = tail = node;
            position = 0;
        } else {
            // The new node takes the current node's index.
            node->next = current;
            node->prev = current->prev;
            if (current->prev)
                current->prev->next = node;
            else
                head = node;
            current->prev = node;
        }
        current = node;
        ++count;
        return 1;
    }

    virtual INT Append(T value)
    {
        Node* node = new (std::nothrow) Node{value, nullptr, tail};
        if (!node)
            return Fail(BERR_NO_MEMORY, Signature::Append, Origin::APPEND);
        if (tail)
            tail->next = node;
        else
            head = node;
        tail = current = node;
        ++count;
        position = count - 1;
        return 1;
    }

    virtual INT AppendList(BCL_Cnr_TList& other)
    {
        INT result = 1;
        if (other.GotoHead()) {
            do {
                T value{};
                other.QueryData(&value);
                result = Append(value);
                if (!result)
                    break;
            } while (other.GotoNext());
        }
        return result;
    }

    virtual INT Update(T value)
    {
        if (!current)
            return Fail(BERR_CNR_EMPTY, Signature::Update, Origin::UPDATE);
        current->value = value;
        return 1;
    }

    virtual INT CopyFrom(BCL_Cnr_TList& other)
    {
        DeleteAll(); // fails harmlessly on an empty list
        return AppendList(other);
    }

    virtual INT Delete()
    {
        if (!current)
            return Fail(BERR_CNR_EMPTY, Signature::Delete, Origin::DELETE_CURRENT);
        Node* node = current;
        if (node->prev)
            node->prev->next = node->next;
        else
            head = node->next;
        if (node->next)
            node->next->prev = node->prev;
        else
            tail = node->prev;

        if (node->next) {
            current = node->next;
        } else if (node->prev) {
            current = node->prev;
            --position;
        } else {
            current = nullptr;
            position = -1;
        }
        delete node;
        --count;
        return 1;
    }

    virtual INT DeleteAll()
    {
        if (!current)
            return Fail(BERR_CNR_EMPTY, Signature::DeleteAll, Origin::DELETE_ALL);
        current = head;
        position = 0;
        while (Delete()) {
        }
        return 1;
    }

    virtual INT QueryData(T* out)
    {
        if (!current)
            return Fail(BERR_CNR_EMPTY, Signature::QueryData, Origin::QUERY_DATA);
        *out = current->value;
        return 1;
    }

    virtual INT QueryPos() { return current ? position : -1; }

    virtual INT Next() { return GotoNext(); }
    virtual INT Prev() { return GotoPrev(); }
    virtual INT Add(T value) { return Append(value); }
    virtual INT AddList(BCL_Cnr_TList& other) { return AppendList(other); }

    virtual INT Remove(T value)
    {
        if (!Find(value))
            return 0;
        return Delete();
    }

    virtual INT Set(T value) { return Update(value); }
    virtual INT Assign(BCL_Cnr_TList& other) { return CopyFrom(other); }

private:
    INT Fail(ULONG code, const CHAR* signature, INT origin)
    {
        SetError(code, signature, BCL_TLIST_SOURCE, origin, 1);
        return 0;
    }

    INT position = -1;
    Node* head = nullptr;
    Node* tail = nullptr;
    Node* current = nullptr;
};

// The instances of the library. CFGFIELD is named only as an element type.
struct CFGFIELD;
BCL_TLIST_ORIGINS(ULONG, "unsigned long");
BCL_TLIST_ORIGINS(CFGFIELD*, "CFGFIELD*");

#endif

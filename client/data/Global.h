#pragma once

#include "platform/win/Messages.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QVector>
#include <atomic>
#include <cstdint>
#include <functional>

// Kinds of synchronised material; the ordinal is the bit in g_SynBusy, the kind of the
// local synchronisation dates and the wParam of the badge refresh.
enum TSynType : int {
    STKejian = 0,
    STPaper = 1,
    STHomework = 2,
    STTeacherReply = 3,
    STReCommandReading = 4,
    STClassNotice = 5,
    STTestResult = 6,
    STUnknown = 7,
};

struct TStudySet {
    qint32 Grade = 0;
    qint32 Subject = 0;
    qint32 Version = 0;
    qint32 IsValid = 0;
};
using AStudySet = QVector<TStudySet>;

// The signed-in student.
struct TUserInfo {
    QString g_UserId; // the platform identity: "yz_" + passport id
    QString g_UserName;
    QString g_Password;
    QString g_ClassName;
    QString g_ClassTeacher;
    QString g_CellPhoneNumber;
    QString g_Province;
    QString g_City;
    qint32 g_Point = 0;
    qint32 g_sex = 0;
    qint32 g_IsStudyCardValid = 0;
    QDateTime g_ValidDate;
    qint32 g_grade = 0;
    QString g_school;
    qint32 g_PreGrade = 0;
    QString g_phonenumber;
    QString g_email;
    QDateTime g_BirthDate;
    QString g_PersonalId;
    QString g_Address;
    qint32 g_UserType = 0;
    QString g_ImgName;
    QDateTime g_ImgUpdatetime;
    AStudySet g_StudySet;
    QString g_photoName;
};

// A value written by one thread and read by others: readers take a copy, writers replace
// or edit it whole, so a worker never sees half of a second sign-in.
template <typename T> class Guarded {
public:
    T get() const
    {
        QMutexLocker lock(&m_mutex);
        return m_value;
    }
    void set(const T &v)
    {
        QMutexLocker lock(&m_mutex);
        m_value = v;
    }
    void update(const std::function<void(T &)> &edit)
    {
        QMutexLocker lock(&m_mutex);
        edit(m_value);
    }
    T operator()() const { return get(); }

private:
    mutable QMutex m_mutex;
    T m_value {};
};

// The set of kinds whose step is running. Test-and-set is one atomic operation, so two
// threads can never both start the same step.
class TSynBusy {
public:
    bool tryAcquire(TSynType t) { return (m_bits.fetch_or(bit(t)) & bit(t)) == 0; }
    void release(TSynType t) { m_bits.fetch_and(static_cast<uint8_t>(~bit(t))); }
    bool contains(TSynType t) const { return (m_bits.load() & bit(t)) != 0; }
    uint8_t bits() const { return m_bits.load(); }
    void clear() { m_bits.store(0); }

private:
    static uint8_t bit(TSynType t) { return static_cast<uint8_t>(1u << static_cast<int>(t)); }
    std::atomic<uint8_t> m_bits {0};
};

// Holds a g_SynBusy bit for the life of a step.
class SynBusyGuard {
public:
    SynBusyGuard(TSynBusy &set, TSynType t) : m_set(set), m_type(t), m_owned(set.tryAcquire(t)) { }
    ~SynBusyGuard()
    {
        if (m_owned)
            m_set.release(m_type);
    }
    SynBusyGuard(const SynBusyGuard &) = delete;
    SynBusyGuard &operator=(const SynBusyGuard &) = delete;
    bool acquired() const { return m_owned; }

private:
    TSynBusy &m_set;
    TSynType m_type;
    bool m_owned;
};

extern Guarded<TUserInfo> g_UserInfo;
extern std::atomic<bool> g_LoggedIn;
extern TSynBusy g_SynBusy;
extern std::atomic<win::Handle> g_MainHandle;
extern std::atomic<quint8> g_CurSubject;
extern std::atomic<quint8> g_CurColumn;
extern std::atomic<qint32> g_CurVersion;
extern Guarded<QString> g_CurTitle;
extern Guarded<QString> g_CurCourceID;
extern Guarded<QString> g_CurFileId;

// uDataInterface
extern Guarded<QString> g_Token;
extern Guarded<QString> g_CurUserId;

// Back to the zero values; tests and program end.
void resetGlobals();

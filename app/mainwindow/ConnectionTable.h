// ConnectionTable: connects and keeps a record of each connection made through it (sender,
// signal, receiver, connection type) with the number of times its receiver ran, so the
// wiring of a window can be read back and checked.
#ifndef OSKORA_CONNECTIONTABLE_H
#define OSKORA_CONNECTIONTABLE_H

#include <QMetaMethod>
#include <QObject>
#include <QString>

#include <atomic>
#include <deque>
#include <type_traits>
#include <utility>
#include <vector>

class ConnectionTable {
public:
    struct Row {
        const QObject* sender = nullptr;
        QString senderName;   // the sender's role, e.g. "view 0"
        QMetaMethod signal;
        QString receiverName; // "Class::slot", or "main window (handler)"
        Qt::ConnectionType type = Qt::AutoConnection;
    };

    // Connects signal of sender to slot: a member function of receiver or a function object
    // run in receiver's context.
    template <typename Signal, typename Receiver, typename Slot>
    QMetaObject::Connection connect(const QString& senderName,
                                    const typename QtPrivate::FunctionPointer<Signal>::Object* sender,
                                    Signal signal, Receiver* receiver, const QString& receiverName,
                                    Slot slot, Qt::ConnectionType type)
    {
        m_rows.push_back({sender, senderName, QMetaMethod::fromSignal(signal), receiverName, type});
        m_runs.emplace_back(0);
        std::atomic<int>* runs = &m_runs.back();
        return QObject::connect(sender, signal, receiver,
            [runs, receiver, slot](auto&&... args) {
                ++*runs;
                if constexpr (std::is_member_function_pointer_v<Slot>)
                    (receiver->*slot)(std::forward<decltype(args)>(args)...);
                else
                    slot(std::forward<decltype(args)>(args)...);
            },
            type);
    }

    const std::vector<Row>& rows() const { return m_rows; }
    // How often the receiver of row i ran.
    int runs(size_t i) const { return i < m_runs.size() ? m_runs[i].load() : 0; }

private:
    std::vector<Row> m_rows;
    std::deque<std::atomic<int>> m_runs;
};

#endif

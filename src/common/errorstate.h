#pragma once

#include "common/dberror.h"

#include <QString>

namespace exam {

// How a class that can fail reports it, in Qt's style: an operation returns false (or
// nothing) and errorString() says why. The database layer itself (ExamDatabase,
// Recordset, Transaction) keeps a DbError, whose kind logic may decide on; a class above
// it takes the message into its errorString() with fail(db.lastError()).
class ErrorState
{
public:
    QString errorString() const { return m_error; }

protected:
    // Records why the operation failed; false, for "return fail(…);".
    bool fail(const QString &error)
    {
        m_error = error;
        return false;
    }
    bool fail(const DbError &error) { return fail(error.message); }
    void clearError() { m_error.clear(); }

private:
    QString m_error;
};

} // namespace exam

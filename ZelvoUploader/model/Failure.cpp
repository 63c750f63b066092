/*
 * Sorts a captured exception by rethrowing it inside a try block and letting the catch clauses
 * match its type, so the rethrown exception does not reach the caller. The pointer must hold an
 * exception, since rethrowing a null one is undefined.
 */
#include "Failure.h"

#include "service/Errors.h"

#include <QCoreApplication>

namespace zelvo {

QString describe(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        // Picks the overload that takes an exception, not this function again.
        return QString::fromStdString(zelvo::describe(e));
    } catch (...) {
        return QCoreApplication::translate("Failure", "出错了");
    }
}

bool unauthorized(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const APIError& e) {
        return e.status() == 401;
    } catch (...) {
        return false;
    }
}

bool cancellation(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace zelvo

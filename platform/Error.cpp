/*
 * Rethrows the stored exception to learn its type; FolivoError is caught first because it is also
 * a std::exception.
 */
#include "platform/Error.h"

QString errorDescription(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const FolivoError &failure) {
        return failure.message();
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return {};
    }
}

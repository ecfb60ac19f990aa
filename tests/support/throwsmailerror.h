// Whether a call fails with the mail layer's error of a known kind: a test that accepts any
// exception would pass for a fault of another kind as well.
#pragma once

#include "mail/mailerror.h"

#include <exception>
#include <gtest/gtest.h>

namespace TestSupport {

template <typename Call>
::testing::AssertionResult throwsMailError(Call&& call, Mail::MailErrorKind kind)
{
    try {
        call();
    } catch (const Mail::MailError& error) {
        if (error.kind() == kind)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "MailError of kind " << int(error.kind())
                                             << " instead of " << int(kind) << ": " << error.what();
    } catch (const std::exception& error) {
        return ::testing::AssertionFailure() << "not a MailError: " << error.what();
    }
    return ::testing::AssertionFailure() << "nothing thrown";
}

} // namespace TestSupport

// locale.library of the hosted platform: the base only. It can be opened
// and closed; the platform has none of its operations.
#pragma once

// The library's base, opened by the program that uses the library; its
// type stays opaque.
struct LocaleBase;
extern struct LocaleBase* LocaleBase;

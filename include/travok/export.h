/* The mark of TRAVOK's public declarations. The library is built with every
 * other symbol hidden, so that what it exports is this API alone; a program
 * that includes the headers sees the same mark and nothing else changes. */
#ifndef TRAVOK_EXPORT_H
#define TRAVOK_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define TRAVOK_API __attribute__((visibility("default")))
#else
#define TRAVOK_API
#endif

#endif

/*
 * An include guard around the declaration of the greeting function defined in greeting.c.
 */
#ifndef GREETING_H
#define GREETING_H

void PrintGreeting(const char* pName);

#endif

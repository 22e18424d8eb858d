/*
 * Declares the call that enters the calendar's sections in a registry.
 */
#pragma once

class SectionRegistry;

void registerCalendarSections(SectionRegistry &registry);

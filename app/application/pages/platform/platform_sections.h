/*
 * Declares the registration of the operators' console; SectionRegistry needs only a forward
 * declaration.
 */
#pragma once

class SectionRegistry;

void registerPlatformSections(SectionRegistry &registry);

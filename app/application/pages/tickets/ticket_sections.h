/*
 * Declares the call that adds the ticket pages to a section registry.
 */
#pragma once

class SectionRegistry;

void registerTicketSections(SectionRegistry &registry);

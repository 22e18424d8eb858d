-- A ticket's message thread: one room of kind "ticket" per ticket. A session opened for it (by the
-- ticket's contact or by staff) names the ticket and reaches that room alone; its right to it is
-- asked again of the self-ticketing rules at every request.
alter table relay.chat_login_tokens add column ticket_id uuid;
alter table relay.chat_sessions add column ticket_id uuid;
alter table relay.chat_rooms drop constraint chat_rooms_kind_check;
alter table relay.chat_rooms add constraint chat_rooms_kind_check check (kind in ('direct', 'group', 'board', 'ticket'));

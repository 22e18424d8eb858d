-- The relay's view of hybrid document storage: each company's destination servers (normally
-- registered when a company server pairs; written here by tests and set-up) and one reservation
-- per document sent through the relay. The files themselves lie in the data folder.
create table relay.document_servers (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null,
  label text,
  created_at timestamptz not null default now()
);
create index document_servers_company on relay.document_servers (company_id);

create table relay.document_reservations (
  document_id uuid primary key,
  company_id uuid not null,
  server_id uuid not null references relay.document_servers (id) on delete cascade,
  length bigint not null check (length >= 0),
  sha256 text not null check (sha256 ~ '^[0-9a-f]{64}$'),
  state text not null default 'reserved' check (state in ('reserved', 'ready', 'deleted')),
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
revoke all on relay.document_servers, relay.document_reservations from public;

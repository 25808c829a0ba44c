-- Every line PC logs in as a role of its own, made by k6_store.add_line (k6_sync --add-line).
-- Such a role may insert and read back its own line's rows and nothing else: row-level
-- security keyed on the login, through k6_store.line_roles, on every table it reaches; no
-- UPDATE or DELETE at all. What it needs beyond that (its line's first contact and sign of
-- life, a new picture partition) goes through the SECURITY DEFINER functions below. Only the
-- database's owner (the DBA's role) makes and upgrades the schema and adds lines.

-- Which login feeds which line: one role per line, one line per role.
CREATE TABLE k6_store.line_roles (
    role_name name PRIMARY KEY,
    line_id integer NOT NULL UNIQUE REFERENCES k6_store.line
);

-- The PC that feeds the line: the identity its DataRoot generated (Setting/line_identity.txt),
-- recorded at first contact; the last time another one tried under the same line.
ALTER TABLE k6_store.line
    ADD COLUMN identity uuid UNIQUE,
    ADD COLUMN refused_at timestamptz,
    ADD COLUMN refused_identity uuid;

DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'k6_line') THEN
        CREATE ROLE k6_line NOLOGIN;
    END IF;
END $$;

-- The line of the login, by the row-level security of line_roles: null for any other role.
-- Policies compare with current_user (a line role that switches to k6_line sees nothing);
-- SECURITY DEFINER functions, where current_user is the owner, use session_user.
ALTER TABLE k6_store.line_roles ENABLE ROW LEVEL SECURITY;
CREATE POLICY own_role ON k6_store.line_roles USING (role_name = current_user);

ALTER TABLE k6_store.run ENABLE ROW LEVEL SECURITY;
CREATE POLICY own_line ON k6_store.run
    USING (line_id = (SELECT lr.line_id FROM k6_store.line_roles lr WHERE lr.role_name = current_user));

-- A station row belongs to a run the role can see.
ALTER TABLE k6_store.run_station ENABLE ROW LEVEL SECURITY;
CREATE POLICY own_line ON k6_store.run_station
    USING (EXISTS (SELECT 1 FROM k6_store.run r WHERE r.run_id = run_station.run_id));

-- On the partitioned table: the partitions themselves are granted to nobody.
ALTER TABLE k6_store.picture ENABLE ROW LEVEL SECURITY;
CREATE POLICY own_line ON k6_store.picture
    USING (line_id = (SELECT lr.line_id FROM k6_store.line_roles lr WHERE lr.role_name = current_user));

ALTER TABLE k6_store.oplog ENABLE ROW LEVEL SECURITY;
CREATE POLICY own_line ON k6_store.oplog
    USING (line_id = (SELECT lr.line_id FROM k6_store.line_roles lr WHERE lr.role_name = current_user));

-- The line table is reached only through the functions.
ALTER TABLE k6_store.line ENABLE ROW LEVEL SECURITY;

-- A new month's partition is made with the owner's rights.
ALTER FUNCTION k6_store.ensure_picture_month(date)
    SECURITY DEFINER SET search_path = pg_catalog, pg_temp;

-- A role that could do more than feed a line, by itself or through a role it can act as:
-- superuser, one that may make roles or databases, bypass row-level security, replicate, run
-- programs or write files on the server, or that owns the database. Lines never log in so.
CREATE FUNCTION k6_store.role_too_strong(r name) RETURNS boolean
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT EXISTS (SELECT 1 FROM pg_roles a
                   WHERE pg_has_role(r, a.oid, 'MEMBER')
                     AND (a.rolsuper OR a.rolcreaterole OR a.rolcreatedb OR a.rolbypassrls
                          OR a.rolreplication
                          OR a.rolname IN ('pg_execute_server_program', 'pg_write_server_files',
                                           'pg_read_server_files', 'pg_write_all_data')))
        OR EXISTS (SELECT 1 FROM pg_database d
                   WHERE d.datname = current_database() AND pg_has_role(r, d.datdba, 'MEMBER'))
$$;

-- The line's first contact in a session of its k6_sync: the line's id, or null with the one
-- line that says why it is refused. A refusal is recorded on the line (the plant page shows
-- it), so it is a result, not an error that would roll that back.
CREATE FUNCTION k6_store.line_hello(line_name text, line_identity uuid, old_name text)
RETURNS TABLE (line_id integer, problem text)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    l record;
BEGIN
    IF k6_store.role_too_strong(session_user) THEN
        RETURN QUERY SELECT NULL::integer, format('the login %s may do more than feed a line'
            ' (it owns the database, or makes roles or databases): send as the line''s own'
            ' role, made with k6_sync --add-line %s', session_user, line_name);
        RETURN;
    END IF;
    SELECT li.line_id, li.name, li.identity INTO l
    FROM k6_store.line_roles lr JOIN k6_store.line li ON li.line_id = lr.line_id
    WHERE lr.role_name = session_user
    FOR UPDATE OF li;
    IF NOT FOUND THEN
        RETURN QUERY SELECT NULL::integer, format('the login %s feeds no line of this database:'
            ' make the line''s role with k6_sync --add-line %s', session_user, line_name);
        RETURN;
    END IF;
    IF l.identity IS NOT NULL AND l.identity <> line_identity THEN
        UPDATE k6_store.line SET refused_at = now(), refused_identity = line_identity
        WHERE k6_store.line.line_id = l.line_id;
        RETURN QUERY SELECT NULL::integer, format('line %s is sent by another PC (identity %s);'
            ' this PC (identity %s) is refused: give it a line of its own', l.name, l.identity,
            line_identity);
        RETURN;
    END IF;
    IF l.name IS DISTINCT FROM line_name THEN
        IF old_name IS NULL OR old_name IS DISTINCT FROM l.name THEN
            RETURN QUERY SELECT NULL::integer, format('the login %s feeds line %s, not %s'
                ' (to rename the line, add rename_from = %s to plant.conf)', session_user,
                l.name, line_name, l.name);
            RETURN;
        END IF;
        IF EXISTS (SELECT 1 FROM k6_store.line o WHERE o.name = line_name) THEN
            RETURN QUERY SELECT NULL::integer, format('line %s cannot be renamed %s:'
                ' that name is another line''s', l.name, line_name);
            RETURN;
        END IF;
        UPDATE k6_store.line SET name = line_name WHERE k6_store.line.line_id = l.line_id;
    END IF;
    IF l.identity IS NULL THEN
        UPDATE k6_store.line SET identity = line_identity WHERE k6_store.line.line_id = l.line_id;
    END IF;
    RETURN QUERY SELECT l.line_id, NULL::text;
END $$;

-- The line's sign of life after a pass, and the newest moment among what it sent.
CREATE FUNCTION k6_store.line_contact(newest timestamp) RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    UPDATE k6_store.line SET last_contact = now(),
        newest_row_at = greatest(newest_row_at, newest)
    WHERE line_id = (SELECT lr.line_id FROM k6_store.line_roles lr
                     WHERE lr.role_name = session_user)
$$;

-- For the DBA (as the owner, with the right to make roles): the line and the role its PC
-- logs in as, k6_line_ and the name in lower case, every other character "_". An existing
-- role (the cluster is shared by databases) is taken when it can do no more than feed a
-- line. Returns the role's name; its password (or certificate) the DBA sets.
CREATE FUNCTION k6_store.add_line(line_name text) RETURNS name
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    line_role name := left('k6_line_' || regexp_replace(lower(line_name), '[^a-z0-9_]', '_', 'g'), 63);
    id integer;
    mapped integer;
BEGIN
    IF line_name IS NULL OR line_name = '' OR line_name <> btrim(line_name) THEN
        RAISE EXCEPTION 'a line needs a name without spaces around it';
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = line_role) THEN
        EXECUTE format('CREATE ROLE %I LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOBYPASSRLS'
                       ' NOREPLICATION INHERIT', line_role);
    ELSIF k6_store.role_too_strong(line_role) THEN
        RAISE EXCEPTION 'role % exists and may do more than feed a line', line_role;
    END IF;
    EXECUTE format('GRANT k6_line TO %I', line_role);
    INSERT INTO k6_store.line (name) VALUES (line_name) ON CONFLICT (name) DO NOTHING;
    SELECT l.line_id INTO id FROM k6_store.line l WHERE l.name = line_name;
    SELECT lr.line_id INTO mapped FROM k6_store.line_roles lr WHERE lr.role_name = line_role;
    IF mapped IS NOT NULL AND mapped <> id THEN
        RAISE EXCEPTION 'role % feeds another line already', line_role;
    END IF;
    IF EXISTS (SELECT 1 FROM k6_store.line_roles lr WHERE lr.line_id = id AND lr.role_name <> line_role)
    THEN
        RAISE EXCEPTION 'line % is fed by another role already', line_name;
    END IF;
    INSERT INTO k6_store.line_roles (role_name, line_id) VALUES (line_role, id) ON CONFLICT DO NOTHING;
    RETURN line_role;
END $$;

-- Functions are executable by PUBLIC unless told otherwise; here only those granted below.
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA k6_store FROM PUBLIC;

-- What a line role may do: read the schema's version, insert and read back its own rows.
GRANT USAGE ON SCHEMA k6_store TO k6_line;
GRANT SELECT ON k6_store.schema_version, k6_store.line_roles TO k6_line;
GRANT SELECT, INSERT ON k6_store.run, k6_store.run_station, k6_store.picture, k6_store.oplog
    TO k6_line;
GRANT USAGE ON SEQUENCE k6_store.picture_id_seq TO k6_line;
GRANT EXECUTE ON FUNCTION k6_store.ensure_picture_month(date),
    k6_store.line_hello(text, uuid, text), k6_store.line_contact(timestamp) TO k6_line;

-- For the plant page and the DBA: which role feeds which line, and refusals.
CREATE OR REPLACE VIEW k6.lines AS
SELECT l.name AS line, l.last_contact, l.newest_row_at, l.line_id,
       l.refused_at, l.refused_identity,
       (SELECT lr.role_name FROM k6_store.line_roles lr WHERE lr.line_id = l.line_id) AS role_name
FROM k6_store.line l;
GRANT SELECT ON k6.lines TO k6_reader;
